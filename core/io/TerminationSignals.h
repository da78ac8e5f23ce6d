#pragma once
// Holds back the signals that end a process (SIGINT, SIGTERM, SIGHUP, and
// SIGXFSZ for a file-size limit) while a file is being replaced, so that an
// interruption never leaves a half-made temporary file beside the target.
//
// While an object lives, each of these signals that the process does not
// ignore is only noted. Writes past a file-size limit then fail with EFBIG
// instead of ending the process. When the object goes away (after the caller
// has removed its temporary file), the previous handling is put back and
// every noted signal is raised again, so the process ends, or its own handler
// runs, exactly as it would have without the rebuild. Handlers are installed
// for the whole process, so a signal delivered to another thread is held
// back too. Objects may nest; only the outermost one acts.

class DeferTerminationSignals {
public:
    DeferTerminationSignals();
    ~DeferTerminationSignals();
    DeferTerminationSignals(const DeferTerminationSignals&) = delete;
    DeferTerminationSignals& operator=(const DeferTerminationSignals&) = delete;

    // A held-back signal has arrived: the caller should stop and clean up.
    bool Interrupted() const;

private:
    bool active_ = false;
};
