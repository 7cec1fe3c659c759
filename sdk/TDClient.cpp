/*
 * Turns script calls into named analytics reports, driven by a single table of operations. Bind
 * registers one variadic function per table row, and each call lands in Report, which pairs the
 * positional arguments with the row's names and passes the resulting JSON object to the current
 * channel. No state is kept between calls, so a new operation needs only a new row.
 */
#include "sdk/TDClient.h"

#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "engine/sdk/ChannelSdk.h"
#include "engine/types/TypeRegistry.h"

namespace Quarzel {

namespace {

// The bound script functions hold references to these rows, so the table must keep static storage.
// The order of the names in a row is the order in which scripts pass the arguments.
const std::array<TDClient::Operation, 21> kOperations{{
    {"Init", {"id", "channel"}},
    {"SetAccount", {"playerid"}},
    {"SetServer", {"servername"}},
    {"SetName", {"playername"}},
    {"SetAge", {"age"}},
    {"SetGender", {"gender"}},
    {"SetLevel", {"level"}},
    {"ChargeRequest", {"param"}},
    {"ChargeSuccess", {"orderid"}},
    {"GetReward", {"num", "reason"}},
    {"ItemPurchase", {"name", "number", "diamond"}},
    {"ItemUse", {"name", "number"}},
    {"MissionBegin", {"missionId"}},
    {"MissionCompleted", {"missionId"}},
    {"MissionFailed", {"missionId", "failedCause"}},
    {"CustomEvent", {"eventid", "content"}},
    {"ADInit", {"id", "channel"}},
    {"ADRegister", {"userid"}},
    {"ADLogin", {"userid"}},
    {"ADCreateRole", {"nickname"}},
    {"ADPay", {"param"}},
}};

// Any script value as JSON: texts, numbers and flags as they are (a number that JSON cannot hold as
// null), everything else as its printed form.
nlohmann::ordered_json ToJson(const Engine::Value& v) {
    switch (v.kind()) {
        case Engine::ValueKind::Nil:
            return nullptr;
        case Engine::ValueKind::Bool:
            return v.Get<bool>();
        case Engine::ValueKind::Integer:
            return v.Get<int64_t>();
        case Engine::ValueKind::Number: {
            double d = v.Get<double>();
            return std::isfinite(d) ? nlohmann::ordered_json(d) : nlohmann::ordered_json(nullptr);
        }
        case Engine::ValueKind::String:
            return v.Get<std::string>();
        default:
            return v.ToString();
    }
}

}  // namespace

std::span<const TDClient::Operation> TDClient::Operations() {
    return kOperations;
}

void TDClient::Report(const Operation& op, std::span<const Engine::Value> args) {
    try {
        nlohmann::ordered_json named = nlohmann::ordered_json::object();
        size_t i = 0;
        // Missing arguments become null and surplus ones are ignored: ItemUse called with just
        // "potion" gives {"name":"potion","number":null}. The ordered object keeps the fields in
        // the row's order.
        for (const char* name : op.args) named[name] = i < args.size() ? ToJson(args[i++]) : nullptr;
        Engine::ChannelSdk::Current().Track(op.name, named);
    } catch (const std::exception& e) {
        // Analytics never stops the game: a report that cannot be made is only logged.
        Engine::Log::Warning(std::string("TDClient.") + op.name + ": " + e.what());
    }
}

void TDClient::Bind(Engine::TypeRegistry& r) {
    auto c = r.Class<TDClient>("TDClient").Base("Object").Constructor();
    // The loop variable must stay a reference: the lambda captures it, and a per-iteration copy
    // would be gone by the time a script calls.
    for (const Operation& op : kOperations)
        c.Function(
            op.name, -1,
            [&op](Engine::Object*, std::span<const Engine::Value> args) {
                Report(op, args);
                return Engine::Value();
            },
            true);
}

}  // namespace Quarzel
