// Event<>: listeners changing the listener list while it is being invoked, and clones starting empty.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/Event.h"

namespace Engine::UI {
namespace {

using Calls = std::vector<std::string>;

// Invokes each event twice with 7. The first call changes the listener list while it is being
// walked, and the second shows what list was left behind.
TEST(Event, ListenersMayChangeTheListDuringInvoke) {
    struct Case {
        const char* what;
        // Adds listeners to e that note into calls; may keep ids in ids.
        std::function<void(Event<int>& e, Calls& calls)> setup;
        Calls firstInvoke, secondInvoke;
    };
    const Case cases[] = {
        {"a listener removing itself runs once, the others keep running",
         [](Event<int>& e, Calls& calls) {
             // The id exists only once AddListener returns, which is after the lambda has been
             // built. The lambda therefore holds a shared slot that is filled in afterwards, and
             // its copy keeps the slot alive when setup returns.
             auto id = std::make_shared<int>(0);
             e.AddListener([&calls](int) { calls.push_back("a"); });
             *id = e.AddListener([&calls, &e, id](int) {
                 calls.push_back("self");
                 e.RemoveListener(*id);
             });
             e.AddListener([&calls](int) { calls.push_back("c"); });
         },
         {"a", "self", "c"},
         {"a", "c"}},
        {"a listener removed by an earlier one does not run",
         [](Event<int>& e, Calls& calls) {
             auto later = std::make_shared<int>(0);
             // On the second invoke this asks to remove an id that is already gone, which only
             // makes RemoveListener return false.
             e.AddListener([&e, later](int) { e.RemoveListener(*later); });
             *later = e.AddListener([&calls](int) { calls.push_back("later"); });
         },
         {},
         {}},
        {"a listener added during invoke first runs next time",
         [](Event<int>& e, Calls& calls) {
             auto added = std::make_shared<bool>(false);
             e.AddListener([&calls, &e, added](int) {
                 calls.push_back("adder");
                 // The flag lets only the first call add a listener; without it the list would
                 // grow on each invoke.
                 if (!*added) e.AddListener([&calls](int) { calls.push_back("new"); });
                 *added = true;
             });
         },
         {"adder"},
         {"adder", "new"}},
        {"RemoveAllListeners from inside stops the rest",
         [](Event<int>& e, Calls& calls) {
             e.AddListener([&calls, &e](int) {
                 calls.push_back("clear");
                 e.RemoveAllListeners();
             });
             e.AddListener([&calls](int) { calls.push_back("after"); });
         },
         {"clear"},
         {}},
        {"the same function added twice runs twice",
         [](Event<int>& e, Calls& calls) {
             // Registrations are told apart by id and not by function, so adding the same one
             // twice makes two entries.
             auto fn = [&calls](int v) { calls.push_back(std::to_string(v)); };
             e.AddListener(fn);
             e.AddListener(fn);
         },
         {"7", "7"},
         {"7", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The listeners hold references to both of these, so they must outlive the two invokes; a
        // new pair per row keeps the scenarios apart.
        Event<int> e;
        Calls calls;
        c.setup(e, calls);
        e.Invoke(7);
        EXPECT_EQ(calls, c.firstInvoke);
        calls.clear();
        e.Invoke(7);
        EXPECT_EQ(calls, c.secondInvoke);
    }
}

TEST(Event, RemoveByIdAndCopiesStartWithoutListeners) {
    Event<std::string> e;
    std::string got;
    int a = e.AddListener([&](std::string s) { got += "a" + s; });
    e.AddListener([&](std::string s) { got += "b" + s; });
    EXPECT_TRUE(e.RemoveListener(a));
    EXPECT_FALSE(e.RemoveListener(a)) << "an id is removed once";
    e.Invoke("!");
    EXPECT_EQ(got, "b!");

    // The source still has its "b" listener here, so an empty copy shows that listeners are not
    // copied, rather than that there were none.
    Event<std::string> copy(e);
    got.clear();
    copy.Invoke("?");
    EXPECT_EQ(got, "") << "a cloned control must not call the original's listeners";
    EXPECT_EQ(copy.GetListenerCount(), 0);
    // A null function is refused when it is added, instead of failing later when the event is
    // invoked.
    EXPECT_THROW(e.AddListener(nullptr), Error);
}

}  // namespace
}  // namespace Engine::UI
