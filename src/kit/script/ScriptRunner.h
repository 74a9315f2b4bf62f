#pragma once

#include "kit/foundation/Result.h"
#include "kit/script/Script.h"
#include "kit/script/ScriptHost.h"

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kit {

// Plays a parsed script against a host, one step at a time, so that a presenter can
// interleave frames between steps in real time. Lives on the main thread; the host must
// outlive the runner.
//
// Each command becomes a few steps, each one host call:
//   wait T        advance(T)
//   wait-saved    waitForShots(), waitSaved()
//   tap X Y       down, advance(tapDuration), up — a tap takes 0.02 s
//   hold X Y T    down, advance(T), up
//   drag … T      down at the start; n = ⌈distance⌉ moves (each at most 1 point), each after
//                 advance(T / n); up at the end point. A drag of length 0: down, advance(T), up.
//   pinch … T     both fingers down in one event at CX ∓ D1/2 (left finger first); n = ⌈|D2 − D1|⌉
//                 moves of both fingers in one event (separation changes at most 1 point),
//                 each after advance(T / n); both up in one event. With D1 = D2: down,
//                 advance(T), up.
// So a gesture's advances add up to exactly its T (or the tap's duration), and its last
// event happens at its end. Gesture fingers take the smallest ids that no finger of the
// script has down.
//
// A step that fails (a screenshot that cannot be written, a finger that is not down in a
// hand-built script) stops the run with "script:LINE: message"; `quit` stops it after
// calling the host's quit().
class ScriptRunner {
public:
    static constexpr Seconds tapDuration { 0.02 };

    ScriptRunner(Script script, ScriptHost& host);

    // Performs the next step and returns true. Returns false, doing nothing more, once the
    // script has ended; a step that fails or quits returns false at once. So a host whose
    // advance() only schedules the resumption (a window in real time) still lets the last
    // wait pass before it sees the end.
    bool step();
    // Steps until the end; returns the error that stopped the script, if any.
    Result<void> run();

    // Whether the script has ended, quit or failed (step() has returned false).
    bool isFinished() const { return finished_; }
    bool didQuit() const { return quit_; }
    const std::optional<std::string>& error() const { return error_; }
    // The line of the command being played (0 before the first step).
    int currentLine() const { return currentLine_; }

private:
    using Action = std::function<Result<void>()>;

    Result<void> expand(const ScriptCommand&);
    int gestureFinger(const std::set<int>& taken) const;
    void addMoves(int steps, Seconds duration, std::function<std::vector<FingerChange>(double fraction)> changesAt);

    Script script_;
    ScriptHost& host_;
    size_t nextCommand_ { 0 };
    std::deque<Action> pending_;
    std::set<int> fingersDown_; // the script's own fingers (touch down … up)
    int currentLine_ { 0 };
    bool finished_ { false };
    bool quit_ { false };
    std::optional<std::string> error_;
};

}
