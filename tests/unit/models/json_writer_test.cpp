/*
 * Checks the exact JSON text that to_json produces for strings, mail, accounts, settings and rule
 * records. Each test fills a record by position, writes it and compares the result with a literal,
 * so key names, key order, spacing and escaping are all part of what is fixed. Where a record has
 * optional members, the test writes it with them absent, then sets them on the same object and
 * writes it again.
 */
#include "models/json_writer.h"

#include <gtest/gtest.h>

#include "models/account.h"
#include "models/email.h"
#include "models/filter.h"
#include "models/oauth_credentials.h"
#include "models/rule.h"
#include "models/update.h"

namespace tessarin::models {
namespace {

TEST(Writing, EscapesOnlyQuoteBackslashAndControlBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"a/b\x7f\u00e9\U0001F600", "\"a/b\x7f\u00e9\U0001F600\""},
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(to_json(text), json);
}

TEST(Writing, ComposeEmailHasEveryKeyInOrder) {
    // Empty lists are written as [] and an absent in_reply_to as null, so a reader finds the same
    // eight keys whatever is filled in.
    ComposeEmail email{
        "acc", {"a@x", "Doe, Jane <j@x>"}, {}, {"b@x"}, "Re: s", "line1\nline2", std::nullopt, {}};
    EXPECT_EQ(to_json(email),
              R"({"account_id":"acc","to":["a@x","Doe, Jane <j@x>"],"cc":[],"bcc":["b@x"],)"
              R"("subject":"Re: s","body":"line1\nline2","in_reply_to":null,"attachments":[]})");

    email.in_reply_to = "<m@x>";
    email.attachments = {{"r.pdf", "application/pdf", "JVBERi0="}};
    EXPECT_EQ(
        to_json(email),
        R"({"account_id":"acc","to":["a@x","Doe, Jane <j@x>"],"cc":[],"bcc":["b@x"],)"
        R"("subject":"Re: s","body":"line1\nline2","in_reply_to":"<m@x>","attachments":)"
        R"([{"filename":"r.pdf","content_type":"application/pdf","content_base64":"JVBERi0="}]})");
}

TEST(Writing, NewAccountWritesAbsentOptionalsAsNull) {
    // Values go in by position, so a reordered member in NewAccount would shift them. The port -1
    // is written as it stands: the writer does no range check.
    NewAccount account{"Work", "w@x", "imap.x", 993,        true,         "smtp.x",    -1,
                       false,  "w",   "p\"w",   "password", std::nullopt, std::nullopt};
    EXPECT_EQ(to_json(account),
              R"({"name":"Work","email":"w@x","imap_host":"imap.x","imap_port":993,)"
              R"("imap_tls":true,"smtp_host":"smtp.x","smtp_port":-1,"smtp_tls":false,)"
              R"("username":"w","password":"p\"w","auth_method":"password",)"
              R"("oauth_provider":null,"oauth_refresh_token":null})");
    account.oauth_provider = "google";
    account.oauth_refresh_token = "tok";
    EXPECT_TRUE(
        to_json(account).ends_with(R"("oauth_provider":"google","oauth_refresh_token":"tok"})"));
}

TEST(Writing, SettingsRecords) {
    // An empty token stays "" while the absent last_checked_at becomes null, so the two states
    // remain distinct in the text.
    UpdateSettings settings{true, false, "https://git.x/o/r", "latest", "", -2, std::nullopt};
    EXPECT_EQ(to_json(settings),
              R"({"enabled":true,"auto_apply":false,"base_url":"https://git.x/o/r",)"
              R"("train":"latest","token":"","check_interval_hours":-2,"last_checked_at":null})");
    settings.last_checked_at = "2026-01-01T00:00:00Z";
    EXPECT_TRUE(to_json(settings).ends_with(R"("last_checked_at":"2026-01-01T00:00:00Z"})"));

    EXPECT_EQ(to_json(OAuthCredentials{"gid", "", "mid", "ms"}),
              R"({"google_client_id":"gid","google_client_secret":"",)"
              R"("microsoft_client_id":"mid","microsoft_client_secret":"ms"})");
}

TEST(Writing, ConditionAndActionListsAsText) {
    EXPECT_EQ(to_json(std::vector<FilterCondition>{}), "[]");
    EXPECT_EQ(to_json(std::vector<FilterCondition>{{"from", "contains", "x"}}),
              R"([{"field":"from","operator":"contains","value":"x"}])");
    // Elements keep their vector order, and an action with no value still writes its key with "".
    EXPECT_EQ(to_json(std::vector<RuleAction>{{"move", "6"}, {"mark_read", ""}}),
              R"([{"action_type":"move","value":"6"},{"action_type":"mark_read","value":""}])");
}

}  // namespace
}  // namespace tessarin::models
