#include "Conversion.h"

namespace mcl {

struct Pipeline {};

Conversion::Conversion(const Settings &settings, std::vector<SourceSpec> sources)
    : m_settings(settings), m_sources(std::move(sources))
{
}

Conversion::~Conversion() = default;

void Conversion::abort() { m_abort.store(true); }

bool Conversion::start()
{
    fail(ErrNotAvailable, "Converting is not available yet.");
    return false;
}

bool Conversion::waitFinished(int) { return true; }
int32_t Conversion::finish() { return errorCode(); }

int32_t Conversion::errorCode() const
{
    std::lock_guard lock(m_mutex);
    return m_errorCode;
}

std::string Conversion::errorText() const
{
    std::lock_guard lock(m_mutex);
    return m_errorText;
}

void Conversion::fail(int32_t code, const std::string &text)
{
    std::lock_guard lock(m_mutex);
    if (m_errorCode == 0) {
        m_errorCode = code;
        m_errorText = text;
    }
}

void Conversion::workerDone() {}

} // namespace mcl
