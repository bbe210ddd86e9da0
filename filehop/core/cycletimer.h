#pragma once

#include <functional>

namespace filehop {

// The rules of the cycle timer, apart from any real timer: it runs from start-up, stops while a job
// runs and while the setup dialog is open, and never starts while a job is still in progress, so two
// jobs can never overlap. `apply` is told whenever the real timer must run or stop, and at which
// interval; an interval of 0 (or less) never ticks.
class CycleTimer final
{
public:
    using Apply = std::function<void(bool running, int intervalMs)>;

    explicit CycleTimer(Apply apply = {});

    // The real timer to drive from now on (it is taken to be stopped); told at once when the rules
    // say it runs.
    void setApply(Apply apply);

    void setIntervalSeconds(int seconds);
    int intervalMs() const noexcept { return m_intervalMs; }

    // Start and stop as commands ask for them; a start during a job takes effect when the job ends.
    void start();
    void stop();

    void jobStarted();
    // Starts the timer again.
    void jobEnded();
    bool jobRunning() const noexcept { return m_job; }

    // The setup dialog: opening stops the timer; closing starts it again, but only once no job runs.
    // False when the dialog is open already (the command then does nothing).
    bool setupOpened();
    void setupClosed();
    bool setupOpen() const noexcept { return m_setup; }

    // Whether the real timer runs now.
    bool running() const noexcept;

private:
    void update();

    Apply m_apply;
    int m_intervalMs = 2000;
    bool m_wanted = false;
    bool m_job = false;
    bool m_setup = false;
    bool m_applied = false;
    int m_appliedInterval = -1;
};

} // namespace filehop
