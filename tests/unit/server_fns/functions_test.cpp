/*
 * Runs the server functions one by one against a shared test back end and checks both directions:
 * the exact request that goes out and the value decoded from the answer. A table holds the path,
 * the body bytes, the call and a short text of the expected result. For each row the test resets
 * the back end, makes the call, compares its text, and then inspects the one request the back end
 * recorded. The table's calls use the process-wide server URL and sign-in secret, so both are
 * settled before the loop starts.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "models/json_writer.h"
#include "server_fns/accounts.h"
#include "server_fns/app_settings.h"
#include "server_fns/emails.h"
#include "server_fns/filters.h"
#include "server_fns/folders.h"
#include "server_fns/oauth.h"
#include "server_fns/rules.h"
#include "server_fns/server_url.h"
#include "server_fns/updates.h"
#include "unit/net/sync_await.h"
#include "unit/server_fns/shared_backend.h"

namespace tessarin::server_fns {
namespace {

using testing::kPersonalAccountId;
using testing::kWorkAccountId;

// The decoded result in a few words, or the error text.
template <class T, class Describe>
std::string show(const Result<T>& result, Describe describe) {
    // A failed call yields its error text in place of a description, so a row that breaks shows
    // the reason directly in the comparison with its expected result.
    if (!result) return "error: " + result.error().text();
    // A void result has no value to pass on, so its describer takes no arguments. The choice has
    // to be made at compile time, since dereferencing such a result as an argument would not
    // compile.
    if constexpr (std::is_void_v<T>) {
        return describe();
    } else {
        return describe(*result);
    }
}

// Describer for calls that return nothing: reaching it at all means that the call succeeded.
auto done = [] { return std::string("done"); };

// Gives the total and at most the first three paths, so ten folders become "10 INBOX Sent Drafts".
// The size check in the loop lets shorter lists, even an empty one, pass without reading beyond
// the end.
std::string names(const std::vector<models::Folder>& folders) {
    std::string out = std::to_string(folders.size());
    for (std::size_t k = 0; k < folders.size() && k < 3; ++k) out += " " + folders[k].path;
    return out;
}

// Input for the create, update and connection-test rows. The values are positional, so their order
// must follow the fields of the struct. The quote inside the password is there to show that
// strings are escaped.
models::NewAccount sample_account() {
    return {"Side",
            "side@example.org",
            "imap.example.org",
            993,
            true,
            "smtp.example.org",
            465,
            true,
            "side",
            "pw\"1",
            "password",
            std::nullopt,
            std::nullopt};
}

// The JSON that sample_account() must turn into, byte for byte: fields in this order, no spaces,
// the quote escaped, and both empty optionals written as null instead of being left out. A change
// to one of the two needs the same change in the other.
const std::string kNewAccountJson =
    R"({"name":"Side","email":"side@example.org","imap_host":"imap.example.org",)"
    R"("imap_port":993,"imap_tls":true,"smtp_host":"smtp.example.org","smtp_port":465,)"
    R"("smtp_tls":true,"username":"side","password":"pw\"1","auth_method":"password",)"
    R"("oauth_provider":null,"oauth_refresh_token":null})";

struct FunctionCase {
    // Function name followed by a number. Rows under the same group heading below share one
    // number, so a function listed in the wrong group fails on its path.
    std::string path;
    std::string body;  // the exact bytes sent; empty: no body at all
    // Run by the test only after the back end has been reset, not while the table is being built.
    std::function<std::string()> call;
    std::string result;
};

// Held as strings so that the bodies below can be joined with + between literals and ids.
const std::string W = kWorkAccountId;
const std::string P = kPersonalAccountId;

// The bodies spell out keys in the order they are sent, because the test compares text and not
// parsed JSON. Expected results depend on the data the back end holds after a reset, such as ten
// folders for the one account and eight for the other.
std::vector<FunctionCase> cases() {
    using testing::sync_await;
    return {
        // emails
        {"/api/list_emails1700402956567874211",
         R"({"account_id":")" + W +
             R"(","folder_id":1,"page":4,"per_page":3,"sort_column":"subject","sort_asc":true})",
         [] {
             // The subjects are joined in the order received, so the expected text checks the page
             // size of 3 and the ascending order along with the decoding.
             return show(sync_await(list_emails(W, 1, 4, 3, "subject", true)), [](auto& rows) {
                 std::string subjects;
                 for (const auto& row : rows) subjects += "|" + row.subject;
                 return subjects;
             });
         },
         "|[alerts] Disk usage at 151%|[alerts] Disk usage at 210%|[alerts] Disk usage at 277%"},
        {"/api/list_all_emails1700402956567874211",
         R"({"account_id":")" + W + R"(","folder_id":1})",
         [] {
             // This call sends no page or sort fields and gets the whole folder, so the row count
             // is enough to tell it from a paged list.
             return show(sync_await(list_all_emails(W, 1)),
                         [](auto& rows) { return fmt::format("{} rows", rows.size()); });
         },
         "130 rows"},
        {"/api/get_email1700402956567874211", R"({"account_id":")" + W + R"(","email_id":2})",
         [] {
             // Reading element 0 relies on email 2 having at least one cc address. The sender and
             // the cc go through separate helpers, one for a single address and one for a list.
             return show(sync_await(get_email(W, 2)), [](const models::Email& e) {
                 return fmt::format("{} | {} | cc {}", e.subject, models::to_text(e.from),
                                    models::to_texts(e.cc)[0]);
             });
         },
         "Design review materials | Priya Raman <priya.raman@northwind.example> | cc Marcus Chen "
         "<marcus.chen@fabrikam.example>"},
        {"/api/delete_email1700402956567874211", R"({"account_id":")" + W + R"(","email_id":5})",
         [] { return show(sync_await(delete_email(W, 5)), done); }, "done"},
        {"/api/list_attachments1700402956567874211",
         R"({"account_id":")" + W + R"(","email_id":2})",
         [] {
             // Uses the second entry, so email 2 must keep at least two attachments in the test
             // data.
             return show(sync_await(list_attachments(W, 2)), [](auto& list) {
                 return fmt::format("{} {} {}", list.size(), list[1].filename, list[1].size);
             });
         },
         "3 mockup.png 93"},
        {"/api/get_attachment_with_data1700402956567874211",
         R"({"account_id":")" + W + R"(","attachment_id":3})",
         [] {
             // Eight base64 characters stand for the first six bytes of the content, enough to
             // show that the data came through without spelling out the whole file.
             return show(sync_await(get_attachment_with_data(W, 3)),
                         [](const models::AttachmentData& a) {
                             return fmt::format("{} {} {}", a.filename, a.content_type,
                                                a.content_base64.substr(0, 8));
                         });
         },
         "notes.txt text/plain " + std::string("UmV2aWV3")},
        {"/api/set_flag1700402956567874211",
         R"({"account_id":")" + W + R"(","email_id":42,"flag":"read","value":false})",
         [] { return show(sync_await(set_flag(W, 42, "read", false)), done); }, "done"},
        {"/api/move_email1700402956567874211",
         R"({"account_id":")" + W + R"(","email_id":2,"target_folder_id":6})",
         [] { return show(sync_await(move_email(W, 2, 6)), done); }, "done"},
        {"/api/send_email1700402956567874211",
         R"({"compose":{"account_id":")" + W +
             R"(","to":["Dana <dana@x.example>"],"cc":[],"bcc":["b@x.example"],)"
             R"("subject":"Hi \"you\"","body":"Line 1\nLine 2\u0001 é/",)"
             R"("in_reply_to":null,"attachments":[{"filename":"a.txt",)"
             R"("content_type":"text/plain","content_base64":"aGk="}]}})",
         [] {
             models::ComposeEmail email{W,
                                        {"Dana <dana@x.example>"},
                                        {},
                                        {"b@x.example"},
                                        "Hi \"you\"",
                                        "Line 1\nLine 2\x01 é/",
                                        std::nullopt,
                                        {{"a.txt", "text/plain", "aGk="}}};
             return show(sync_await(send_email(email)), done);
         },
         "done"},

        // folders
        {"/api/list_folders3299543958142792303", R"({"account_id":")" + W + R"("})",
         [] { return show(sync_await(list_folders(W)), names); }, "10 INBOX Sent Drafts"},
        {"/api/list_folders_local3299543958142792303", R"({"account_id":")" + P + R"("})",
         [] { return show(sync_await(list_folders_local(P)), names); },
         "8 INBOX INBOX.Sent INBOX.Drafts"},
        {"/api/sync_all_folders3299543958142792303", R"({"account_id":")" + W + R"("})",
         [] { return show(sync_await(sync_all_folders(W)), names); }, "10 INBOX Sent Drafts"},
        {"/api/sync_folder3299543958142792303",
         R"({"account_id":")" + W + R"(","folder_path":"Work/Projects"})",
         [] {
             // The folder type is compared with the enum value, so "true" at the end means that
             // the type's text was decoded to Custom.
             return show(sync_await(sync_folder(W, "Work/Projects")), [](const models::Folder& f) {
                 return fmt::format("{} {} {}", f.id, f.name,
                                    f.folder_type == models::FolderType::Custom);
             });
         },
         "8 Work/Projects true"},

        // filters
        {"/api/get_filter4338255774967571808", R"({"account_id":")" + W + R"(","filter_id":1})",
         [] {
             // Only the number of conditions is shown here; their encoding is checked by the row
             // that creates a filter.
             return show(sync_await(get_filter(W, 1)), [](const models::SavedFilter& f) {
                 return fmt::format("{} {} {}", f.name, f.match_type, f.conditions.size());
             });
         },
         "Unread from Dana all 2"},
        {"/api/execute_filter4338255774967571808", R"({"account_id":")" + W + R"(","filter_id":1})",
         [] {
             // With no rows the flag would stay true and prove nothing, so the text also states
             // that something was found.
             return show(sync_await(execute_filter(W, 1)), [](auto& rows) {
                 bool all_unread = true;
                 for (const auto& row : rows) all_unread = all_unread && !row.is_read;
                 return fmt::format("found {}, all unread {}", !rows.empty(), all_unread);
             });
         },
         "found true, all unread true"},
        {"/api/delete_filter4338255774967571808", R"({"account_id":")" + W + R"(","filter_id":2})",
         [] { return show(sync_await(delete_filter(W, 2)), done); }, "done"},
        {"/api/create_filter4338255774967571808",
         R"({"account_id":")" + W +
             R"(","name":"Dana\n\u0001","match_type":"any","conditions_json":)"
             R"("[{\"field\":\"from\",\"operator\":\"contains\",\"value\":\"dana\"}]"})",
         [] {
             // The conditions are encoded twice: first the list becomes JSON text, then that text
             // travels as an ordinary string in the body. That is why the expected body shows \"
             // around each inner key and value.
             std::string conditions = models::to_json(
                 std::vector<models::FilterCondition>{{"from", "contains", "dana"}});
             // The back end picks the new id, so the row only asks for one above 4 instead of a
             // fixed number.
             return show(sync_await(create_filter(W, "Dana\n\x01", "any", conditions)),
                         [](std::int64_t id) { return fmt::format("id {}", id > 4); });
         },
         "id true"},
        {"/api/update_filter4338255774967571808",
         R"({"account_id":")" + W +
             R"(","filter_id":1,"name":"n","match_type":"all","conditions_json":"[]"})",
         [] { return show(sync_await(update_filter(W, 1, "n", "all", "[]")), done); }, "done"},

        // rules
        {"/api/list_rules1157023945195841082", R"({"account_id":")" + W + R"("})",
         [] {
             // The first rule is read without a check, so the list must not be empty. Its priority
             // of -5 also shows that negative numbers are decoded.
             return show(sync_await(list_rules(W)), [](auto& rules) {
                 return fmt::format("{} {} {}", rules.size(), rules[0].name, rules[0].priority);
             });
         },
         "3 Clean up read alerts -5"},
        {"/api/get_rule1157023945195841082", R"({"account_id":")" + W + R"(","rule_id":1})",
         [] {
             // The action's value is text even when it holds a number, as with the 6 in "move:6".
             return show(sync_await(get_rule(W, 1)), [](const models::FilterRule& r) {
                 return fmt::format("{} {} {}:{}", r.name, r.priority, r.actions[0].action_type,
                                    r.actions[0].value);
             });
         },
         "Archive newsletters 10 move:6"},
        {"/api/create_rule1157023945195841082",
         R"({"account_id":")" + W +
             R"(","name":"r","enabled":true,"priority":-5,"match_type":"all",)"
             R"("conditions_json":"[]","actions_json":"[{\"action_type\":\"delete\",\"value\":\"\"}]",)"
             R"("stop_processing":false})",
         [] {
             // As with filter conditions, the actions are turned into JSON text first and then
             // sent as a string. The empty value stays in that text as "" and is not dropped.
             std::string actions = models::to_json(std::vector<models::RuleAction>{{"delete", ""}});
             return show(sync_await(create_rule(W, "r", true, -5, "all", "[]", actions, false)),
                         [](std::int64_t id) { return fmt::format("id {}", id > 4); });
         },
         "id true"},
        {"/api/update_rule1157023945195841082",
         R"({"account_id":")" + W +
             R"(","rule_id":1,"name":"r","enabled":false,"priority":0,"match_type":"any",)"
             R"("conditions_json":"[]","actions_json":"[]","stop_processing":true})",
         [] {
             // Takes the opposite of the create row for both switches, and priority 0, which shows
             // that false and zero are still written to the body.
             return show(sync_await(update_rule(W, 1, "r", false, 0, "any", "[]", "[]", true)),
                         done);
         },
         "done"},
        {"/api/delete_rule1157023945195841082", R"({"account_id":")" + W + R"(","rule_id":2})",
         [] { return show(sync_await(delete_rule(W, 2)), done); }, "done"},

        // accounts
        {"/api/list_accounts15611410262638648859", "",
         [] {
             // Needs two accounts in the test data. The "-" would mark an account without a
             // provider, so "google" proves that the optional was filled.
             return show(sync_await(list_accounts()), [](auto& accounts) {
                 return fmt::format("{} {} {}", accounts[0].name, accounts[1].name,
                                    accounts[1].oauth_provider.value_or("-"));
             });
         },
         "Work Personal google"},
        {"/api/create_account15611410262638648859", R"({"account":)" + kNewAccountJson + "}",
         [] {
             // The request carries no id, so the answer has to bring one. It is only checked for
             // not being empty, as its value is not fixed by the test.
             return show(
                 sync_await(create_account(sample_account())), [](const models::Account& a) {
                     return fmt::format("{} {} {}", a.name, a.server.smtp_port, !a.id.empty());
                 });
         },
         "Side 465 true"},
        {"/api/update_account15611410262638648859",
         R"({"id":")" + W + R"(","account":)" + kNewAccountJson + "}",
         [] {
             // The id travels beside the account object, not inside it. Printing the id from the
             // answer confirms that the update kept it.
             return show(sync_await(update_account(W, sample_account())),
                         [](const models::Account& a) { return a.id + " " + a.name; });
         },
         W + " Side"},
        {"/api/delete_account15611410262638648859", R"({"id":")" + P + R"("})",
         [] { return show(sync_await(delete_account(P)), done); }, "done"},
        {"/api/test_connection15611410262638648859",
         R"({"account":)" + kNewAccountJson + R"(,"account_id":null})",
         [] {
             // An account id that is not given is sent as an explicit null, so the key is present
             // in the body either way.
             return show(sync_await(test_connection(sample_account(), std::nullopt)),
                         [](const std::string& text) { return text; });
         },
         "Connected to IMAP imap.example.org:993 and SMTP smtp.example.org:465"},

        // oauth
        {"/api/start_oauth_flow1024594664389460135",
         R"({"provider":"google","email":"a@gmail.com","display_name":"A"})",
         [] {
             // 45 characters is the length of the fixed address up to and including the question
             // mark. The query behind it is left out of the comparison.
             return show(sync_await(start_oauth_flow("google", "a@gmail.com", "A")),
                         [](const std::string& url) { return url.substr(0, 45); });
         },
         "https://accounts.google.com/o/oauth2/v2/auth?"},
        {"/api/autodiscover_email1024594664389460135", R"({"email":"x@gmail.com"})",
         [] {
             // The server settings sit in a nested object after decoding, while the sign-in method
             // and provider are fields of the result itself.
             return show(sync_await(autodiscover_email("x@gmail.com")),
                         [](const models::DiscoveredConfig& c) {
                             return fmt::format("{}:{} {} {}", c.server.imap_host,
                                                c.server.imap_port, c.auth_method,
                                                c.oauth_provider.value_or("-"));
                         });
         },
         "imap.gmail.com:993 oauth2 google"},
        {"/api/check_oauth_result1024594664389460135", R"({"state":"unknown"})",
         [] {
             // A state the back end does not know is no error: the call succeeds with an empty
             // optional, shown as "none".
             return show(sync_await(check_oauth_result("unknown")),
                         [](const std::optional<models::Account>& a) {
                             return a ? a->name : std::string("none");
                         });
         },
         "none"},

        // app_settings
        {"/api/get_split_pane_mode15711222786688919030", "",
         [] {
             // A function without parameters sends no body at all, not even {}, which the row
             // states with an empty string.
             return show(sync_await(get_split_pane_mode()), [](const std::string& m) { return m; });
         },
         "off"},
        {"/api/set_split_pane_mode15711222786688919030", R"({"mode":"vertical"})",
         [] { return show(sync_await(set_split_pane_mode("vertical")), done); }, "done"},
        {"/api/get_oauth_credentials15711222786688919030", "",
         [] {
             // The brackets make an empty value visible: "[]" at the end means that this field
             // arrived as an empty string.
             return show(sync_await(get_oauth_credentials()),
                         [](const models::OAuthCredentials& c) {
                             return c.microsoft_client_id + " [" + c.google_client_secret + "]";
                         });
         },
         "00000000-0000-4000-8000-00000000abcd []"},
        {"/api/save_oauth_credentials15711222786688919030",
         R"({"creds":{"google_client_id":"g","google_client_secret":"",)"
         R"("microsoft_client_id":"m","microsoft_client_secret":"s"}})",
         [] {
             // The struct is wrapped under the parameter's name, "creds", and its empty field is
             // sent as "" and not left out.
             return show(sync_await(save_oauth_credentials({"g", "", "m", "s"})), done);
         },
         "done"},

        // updates
        {"/api/check_for_updates17007201001149420864", "",
         [] {
             return show(sync_await(check_for_updates()), [](const models::UpdateCheckResult& r) {
                 return fmt::format("{} -> {} {} {}", r.current_version, r.latest_version,
                                    r.has_update, r.asset_name);
             });
         },
         "0.1.0 -> 0.2.0 true tessarin-0.2.0-x86_64-linux"},
        {"/api/apply_update17007201001149420864", "",
         [] { return show(sync_await(apply_update()), [](const std::string& v) { return v; }); },
         "0.2.0"},
        {"/api/get_update_settings17007201001149420864", "",
         [] {
             // For the time of the last check only its presence is compared, so the row does not
             // depend on a particular time.
             return show(sync_await(get_update_settings()), [](const models::UpdateSettings& s) {
                 return fmt::format("{} {} [{}] {}", s.enabled, s.train, s.token,
                                    s.last_checked_at.has_value());
             });
         },
         "true release [] true"},
        {"/api/save_update_settings17007201001149420864",
         R"({"settings":{"enabled":false,"auto_apply":true,"base_url":"https://git.example/o/r",)"
         R"("train":"latest","token":"","check_interval_hours":-1,"last_checked_at":null}})",
         [] {
             // The negative interval is sent unchanged, and the empty braces at the end leave the
             // last check unset, which becomes null in the body.
             return show(sync_await(save_update_settings(
                             {false, true, "https://git.example/o/r", "latest", "", -1, {}})),
                         done);
         },
         "done"},
    };
}

TEST(Functions, EachSendsItsRequestAndDecodesItsAnswer) {
    auto& backend = testing::shared_backend();
    // The calls take no URL and rely on this one. If it pointed elsewhere every row would fail for
    // the same reason, so the test stops here.
    ASSERT_EQ(server_url(), backend.url());
    const std::string secret = "the secret of this process";
    // Set for all rows, not just the sign-in ones, so that the other rows can show that the secret
    // is left out of their requests.
    set_sign_in_secret(secret);
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.path);
        // Gives each row the same starting data, whatever earlier rows created or deleted, and
        // clears the recorded requests so that exactly one is expected afterwards.
        backend.reset();
        EXPECT_EQ(c.call(), c.result);

        auto requests = backend.requests();
        // Stops the test on a mismatch, because the next line reads the first entry. It also
        // catches a call that sends its request twice.
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests[0];
        EXPECT_EQ(request["method"], "POST");
        EXPECT_EQ(request["path"], c.path);
        EXPECT_EQ(request["headers"].value("x-request-client", ""), "tessarin-desktop");
        // Without a body the content type must be absent altogether; an empty header would fail
        // this check too.
        if (c.body.empty()) {
            EXPECT_FALSE(request["headers"].contains("content-type"));
        } else {
            EXPECT_EQ(request["headers"].value("content-type", ""), "application/json");
        }
        // Plain text comparison, so key order, spacing and escapes all count.
        EXPECT_EQ(request["body"], c.body);
        // Only the two calls that the listener answers carry the secret.
        const bool sign_in = c.path.starts_with("/api/start_oauth_flow") ||
                             c.path.starts_with("/api/check_oauth_result");
        // The default "-" stands for a missing header, which keeps it apart from a header sent
        // with an empty value.
        EXPECT_EQ(request["headers"].value("x-sign-in-secret", "-"), sign_in ? secret : "-");
    }
    // The secret belongs to the whole process, so it is cleared before other tests run in it.
    set_sign_in_secret("");
}

}  // namespace
}  // namespace tessarin::server_fns
