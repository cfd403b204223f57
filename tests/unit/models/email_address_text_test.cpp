/*
 * Checks the text form of one address, then that the list version gives the same texts in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/email.h"

namespace tessarin::models {
namespace {

TEST(EmailAddress, TextForm) {
    // An empty name still counts as a name and leaves its space; quotes and brackets pass
    // unescaped.
    const std::pair<EmailAddress, std::string> cases[] = {
        {{std::nullopt, "a@x"}, "a@x"},
        {{"", "a@x"}, " <a@x>"},
        {{"Doe, \"Jane\" <j>", "j@x"}, "Doe, \"Jane\" <j> <j@x>"},
    };
    std::vector<EmailAddress> list;
    std::vector<std::string> texts;
    for (const auto& [address, text] : cases) {
        EXPECT_EQ(to_text(address), text);
        list.push_back(address);
        texts.push_back(text);
    }
    EXPECT_EQ(to_texts(list), texts);
}

}  // namespace
}  // namespace tessarin::models
