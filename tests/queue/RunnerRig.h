// RunnerWidgets on the scripted fake engine.
#pragma once

#include "FakeMcl.h"
#include "RunnerWidgets.h"

// The fake is made fresh before the widgets, so the engine handle is one of its own.
struct FreshFake {
    FakeMcl &fake = FakeMcl::reset();
};

struct RunnerRig : FreshFake, RunnerWidgets {
    RunnerRig() : RunnerWidgets(MclCreate()) { fake.log.clear(); }

    // Output file of every conversion the engine ran, in order.
    QStringList converted() const
    {
        QStringList out;
        for (const auto &c : fake.converted)
            out << c.videoFileName;
        return out;
    }
};
