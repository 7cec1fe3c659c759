#pragma once
// A version list fetched from the mirrors (Mirrors): asked of the mirror that last worked, then of each
// next one while it cannot be had or does not pass its checks (the signature, its sequence number and
// expiry through UpdateSource, and a look at its lines), so a mirror that is down, answers with an
// error, serves a forged or an old list, or garbage, only costs time. Each failover is logged with the
// mirror's address.
//
// With the real-time clock a mirror that has sent nothing after Mirrors::HedgeSeconds() is not waited out
// (a stalled mirror would hold the update for the whole stall time-out): the next mirror is asked as
// well, and the first list that passes wins. Under the fixed-step clock the mirrors are asked one after
// the other, so the frames do not depend on the servers' speed. With one mirror this is
// UpdateSource::FetchList.
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Routine.h"
#include "update/UpdateSource.h"

namespace Quarzel {

class Mirrors;

class MirrorFetch {
public:
    // What is wrong with a list as fetched, empty when nothing is.
    using Check = std::function<std::string(const std::string& text)>;

    // Fetches the list name into out; out->address is the first mirror's address, set (and logged) by the
    // caller. When every mirror fails, out->error holds the last mirror's reason.
    static Engine::Routine List(std::string name, std::shared_ptr<Mirrors> mirrors, Check check,
                                std::shared_ptr<UpdateSource::Fetched> out);

    // The checks of a list's lines that decide between mirrors: every line with a "|" has a hash of 32
    // lower-case hex digits, a whole-number size and a name not listed before; a main list lists a file,
    // and no list more than BodyLimits::listEntries.
    static std::string ListProblem(const std::string& text, bool mainList);
};

}  // namespace Quarzel
