/*
 * Decides when the cycle timer runs and passes changes on to a callback that drives the real one.
 * The commands, the job and the setup dialog each set a flag and call update(), which compares the
 * outcome of running() with what was last applied and calls back only on a difference.
 */
#include "filehop/core/cycletimer.h"

#include <climits>

namespace filehop {

CycleTimer::CycleTimer(Apply apply) : m_apply(std::move(apply)) {}

void CycleTimer::setApply(Apply apply)
{
    // The new timer counts as stopped, so the last applied state is reset with it; otherwise
    // update() would see no change and leave it standing.
    m_apply = std::move(apply);
    m_applied = false;
    m_appliedInterval = -1;
    update();
}

void CycleTimer::setIntervalSeconds(int seconds)
{
    // Limits the product to int: 2 gives 2000 ms, and 2,147,484 would overflow, so it becomes
    // INT_MAX.
    m_intervalMs = seconds <= 0 ? 0 : (seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000);
    update();
}

void CycleTimer::start()
{
    m_wanted = true;
    update();
}

void CycleTimer::stop()
{
    m_wanted = false;
    update();
}

void CycleTimer::jobStarted()
{
    m_job = true;
    m_wanted = false;
    update();
}

void CycleTimer::jobEnded()
{
    m_job = false;
    m_wanted = true;
    update();
}

bool CycleTimer::setupOpened()
{
    if (m_setup) {
        return false;
    }
    m_setup = true;
    m_wanted = false;
    update();
    return true;
}

void CycleTimer::setupClosed()
{
    m_setup = false;
    m_wanted = true;
    update();
}

bool CycleTimer::running() const noexcept
{
    return m_wanted && !m_job && !m_setup && m_intervalMs > 0;
}

void CycleTimer::update()
{
    const bool now = running();
    if (now == m_applied && (!now || m_appliedInterval == m_intervalMs)) {
        return;
    }
    m_applied = now;
    m_appliedInterval = m_intervalMs;
    if (m_apply) {
        m_apply(now, m_intervalMs);
    }
}

} // namespace filehop
