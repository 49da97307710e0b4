// How much of a disc a set of tasks fills, and the video rates that fill it.
//
// A DVD image is counted in bytes of the ISO; a VCD or SVCD in CD sectors, whose tracks carry
// 2,324 bytes of stream in each Mode 2 Form 2 sector. Rates are fitted once before anything
// runs and corrected after every finished task from the sizes really written, so that the
// errors of the model (the encoder's rate control, the multiplex) do not add up.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

enum class DiscTarget { Dvd, Vcd, Svcd };

// "DVD", "VCD" or "SVCD"; nullopt for anything else.
std::optional<DiscTarget> DiscTargetFromName(const QString &name);
QString DiscTargetName(DiscTarget target);

struct DiscCapacity {
    QString name;        // "DVD-5", "CD80", "120MB", ...
    int64_t bytes = 0;   // DVD: bytes of the image
    int64_t sectors = 0; // CD: 2,352-byte sectors of the BIN
    bool isCd() const { return sectors > 0; }
};

constexpr int64_t Dvd5Bytes = 4700372992;
constexpr int64_t Dvd9Bytes = 8543666176;
constexpr int64_t Cd74Sectors = 333000;
constexpr int64_t Cd80Sectors = 360000;
constexpr int64_t CdRawSectorBytes = 2352;
constexpr int64_t CdForm2Bytes = 2324;

// Parses DVD-5, DVD-9, CD74, CD80 or a size in decimal units (120MB, 4.3GB, 700000000) for the
// target; a typed size for a CD target is the BIN's size. nullopt with the reason in `error`
// for a name that is not a size, a DVD name for a CD target or the other way round, or a size
// too small for anything.
std::optional<DiscCapacity> ParseDiscCapacity(const QString &text, DiscTarget target, QString *error);
// The capacity a target is measured against when the user names none.
DiscCapacity DefaultDiscCapacity(DiscTarget target);

// One title: its playing length and rates in bit/s.
struct DiscFitTask {
    QString name;             // for messages
    double seconds = 0;
    int32_t rate = 0;         // video rate fitted; 0: the target's own
    int64_t realBytes = -1;   // size of the finished output; -1 while it is still to be made
    int soundStreams = 1;     // a DVD keeps several sound tracks side by side
};

struct DiscFitResult {
    bool fits = true;
    QString problem;          // why not, worded for the user
    double share = 0;         // predicted share of the capacity, 1.0 = full
    // VCD: minutes of sound and picture the disc holds, and the tasks that do not go on it
    // (queue order: those after the last that fits).
    double minutesThatFit = 0;
    QStringList leftOut;
};

// The target's own video and sound rates (bit/s) and its highest video rate.
int32_t DiscNormalVideoRate(DiscTarget target);
int32_t DiscAudioRate(DiscTarget target);
int32_t DiscMaxVideoRate(DiscTarget target);
// The highest average a fitted title of the target is given, once titles fitted before it left
// bits unused.
int32_t DiscFittedTopRate(DiscTarget target, int soundStreams);

// The disc's model of what gets written.
class DiscFit {
public:
    DiscFit(DiscTarget target, DiscCapacity capacity, bool menu);

    // Bytes the tasks take on the disc at the rates they carry (finished ones at their real
    // size), authoring and file system included.
    int64_t predictedBytes(const std::vector<DiscFitTask> &tasks) const;
    // predictedBytes as a share of the capacity, without changing anything.
    DiscFitResult measure(const std::vector<DiscFitTask> &tasks) const;
    // Sets the rate of every task still to be made so that the disc ends full (the fill aimed
    // at, below 100 %), shared by length, never above the target's own rate. VCD's rate is
    // fixed: it only says what fits. Call again after each task finished, with its real size.
    // ratio: real size over the model's for the tasks to be made, when known from an earlier
    // encode of the same sources; 0 learns it from the finished tasks.
    DiscFitResult fit(std::vector<DiscFitTask> &tasks, double ratio = 0) const;

    // Titles that are easy to compress leave bits unused, which the fitted titles that did use
    // their whole rate could have had. When the finished disc would end under Least, gives
    // those the rate that fills it, each predicted from its own first size, and marks them to
    // be made again (realBytes -1). Returns their indexes; empty when nothing is to be remade.
    std::vector<size_t> topUp(std::vector<DiscFitTask> &tasks) const;
    static constexpr double Least = 0.97;
    // A title whose real size is under this share of its prediction left its rate unused.
    static constexpr double UsedItsRate = 0.9;

    // The share of the capacity the fit aims at.
    static constexpr double Aim = 0.985;
    // The stream bytes of `seconds` at the video rate given, as written by the multiplexer.
    double streamBytes(double seconds, int32_t videoRate, int soundStreams = 1) const;
    int64_t capacityBytes() const; // in the unit of predictedBytes

private:
    // Multiplex overhead learned from the finished tasks: real / predicted, 1 with none.
    double learnedRatio(const std::vector<DiscFitTask> &tasks) const;
    int64_t fixedBytes(size_t titles) const;

    DiscTarget m_target;
    DiscCapacity m_capacity;
    bool m_menu;
};
