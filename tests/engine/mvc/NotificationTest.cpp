// How a notification reads in a log.
#include <gtest/gtest.h>

#include <memory>

#include "engine/mvc/Notification.h"

namespace Engine::Mvc {
namespace {

// An empty type stands for a body that is not text. It sits in the unnamed namespace, which is why
// the expected text spells that out.
struct ViewData {};

TEST(NotificationTest, ToStringShowsEachField) {
    struct Case {
        Notification note;
        std::string expected;
    };
    // Both a std::string and a literal body print in quotes, while an absent body or type prints
    // null without quotes.
    const Case cases[] = {
        {Notification("Splash"), "Notification Name: Splash\nBody: null\nType: null"},
        {Notification("Log", std::string("Start Game..."), "info"),
         "Notification Name: Log\nBody: \"Start Game...\"\nType: info"},
        {Notification("Log", "literal"), "Notification Name: Log\nBody: \"literal\"\nType: null"},
        {Notification("UpdateProgress", std::make_shared<ViewData>()),
         "Notification Name: UpdateProgress\nBody: <std::shared_ptr<Engine::Mvc::(anonymous "
         "namespace)::ViewData>>\n"
         "Type: null"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.note.ToString(), c.expected);
}

}  // namespace
}  // namespace Engine::Mvc
