#pragma once
// The scripts' entry to game analytics and advertising attribution. Every operation accepts whatever it is
// given (nil, empty texts, odd numbers), never fails and returns nothing; it hands the call to the channel
// (Engine::ChannelSdk::Track) under the operation's name with its arguments by name. The desktop channel
// writes them as JSON lines to a file in the data folder, so a developer can see what the game reports.
#include <span>
#include <string>

#include "engine/core/Object.h"
#include "engine/types/Value.h"

namespace Engine {
class TypeRegistry;
}

namespace Quarzel {

class TDClient : public Engine::Object {
public:
    QZ_TYPE_NAME("TDClient")

    // The operations and their argument names, in the fixed interface's order.
    struct Operation {
        const char* name;
        std::initializer_list<const char*> args;
    };
    static std::span<const Operation> Operations();

    // Reports one operation; missing arguments read as nil. Never throws for the arguments' sake.
    static void Report(const Operation& op, std::span<const Engine::Value> args);

    static void Bind(Engine::TypeRegistry& r);
};

}  // namespace Quarzel
