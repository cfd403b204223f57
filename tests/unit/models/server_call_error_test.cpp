/*
 * Fixes the wording of ServerCallError in two directions. The first test builds errors through the
 * factory functions and compares text(). The second starts from JSON text, which resolve() parses
 * and hands to server_call_error_from_data, and compares either the resulting error's text or the
 * message explaining why the data could not be read. Both are tables of input and expected string,
 * so a new kind or shape needs a new row.
 */
#include "models/server_call_error.h"

#include <gtest/gtest.h>

namespace tessarin::models {
namespace {

TEST(ServerCallErrorText, EveryKindHasItsWording) {
    using K = ServerCallErrorKind;
    // The status code given to server_error does not show in its text: 500 appears nowhere in the
    // first two results. Missing details print as None, present ones as compact JSON. Request
    // failures nest a second phrase chosen by RequestFailureKind and end in a space, which is part
    // of the expected text. Status also adds its number, so "x" with 503 gives "x (503) ". The
    // last two kinds, MissingArg and Response, put the message straight after the phrase with no
    // colon.
    const std::pair<ServerCallError, std::string> cases[] = {
        {ServerCallError::server_error("M", 500),
         "error running server function: M (details: None)"},
        {ServerCallError::server_error("M", 500, JsonValue{{"a", {1, "b"}}}),
         R"(error running server function: M (details: {"a":[1,"b"]}))"},
        {ServerCallError::request_failed({RequestFailureKind::Request, "refused"}),
         "error reaching server to call server function: error sending request: refused "},
        {ServerCallError::request_failed({RequestFailureKind::Timeout, "t"}),
         "error reaching server to call server function: error timing out: t "},
        {ServerCallError::request_failed({RequestFailureKind::Redirect, "r"}),
         "error reaching server to call server function: error following redirect: r "},
        {ServerCallError::request_failed({RequestFailureKind::Body, "b"}),
         "error reaching server to call server function: request or response body error: b "},
        {ServerCallError::request_failed({RequestFailureKind::Decode, "d"}),
         "error reaching server to call server function: error decoding response body: d "},
        {ServerCallError::request_failed({RequestFailureKind::Connect, "c"}),
         "error reaching server to call server function: error upgrading connection: c "},
        {ServerCallError::request_failed({RequestFailureKind::Serialization, "s"}),
         "error reaching server to call server function: error serializing request body: s "},
        {ServerCallError::request_failed({RequestFailureKind::Status, "x", 503}),
         "error reaching server to call server function: error receiving status code: x (503) "},
        {ServerCallError::request_failed({RequestFailureKind::Builder, "u"}),
         "error reaching server to call server function: error building request: u "},
        {ServerCallError::of_kind(K::StreamError, "x"), "error reading response body stream: x"},
        {ServerCallError::of_kind(K::Registration, "x"),
         "error while trying to register the server function: x"},
        {ServerCallError::of_kind(K::UnsupportedRequestMethod, "x"),
         "error trying to build `HTTP` method request: x"},
        {ServerCallError::of_kind(K::MiddlewareError, "x"), "error running middleware: x"},
        {ServerCallError::deserialization("x"), "error deserializing server function results: x"},
        {ServerCallError::of_kind(K::Serialization, "x"),
         "error serializing server function arguments: x"},
        {ServerCallError::of_kind(K::Args, "x"),
         "error deserializing server function arguments: x"},
        {ServerCallError::of_kind(K::MissingArg, "x"), "missing argument x"},
        {ServerCallError::of_kind(K::Response, "x"), "error creating response x"},
    };
    // The loop compares whole strings, so a lost trailing space or a changed colon fails just as a
    // wrong word does.
    for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

// The error text that `data` resolves to, or "fails: " and the reading message.
std::string resolve(std::string_view data) {
    // Malformed JSON in a table row gives a marker that matches no expected text, so a typing
    // mistake in the test data shows up as a mismatch and is not taken for a reading failure.
    auto value = read_json<JsonValue>(data);
    if (!value) return "bad test data";
    // Syntax is settled by this point. What can still fail is the shape: the variant name, the
    // number of keys or the type of a value.
    auto error = server_call_error_from_data(*value);
    return error ? error->text() : "fails: " + error.error();
}

TEST(ServerCallErrorData, ReadsTheStructuredForm) {
    // The outer object must hold exactly one key, the variant name in its exact case, so {} and a
    // two-key object both fail. ServerError takes its fields in either order, needs code, and
    // treats null details like absent ones. Request holds a second variant of the same form. Its
    // Status variant takes a pair: ["gone",410] gives "gone (410) ", while ["gone"] fails with
    // length 1 and a bare string fails by type. A variant name given as a plain string, without a
    // value, is refused at both levels.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"Deserialization":"T"})", "error deserializing server function results: T"},
        {R"({"ServerError":{"message":"M","code":409}})",
         "error running server function: M (details: None)"},
        {R"({"ServerError":{"code":409,"message":"M","details":null}})",
         "error running server function: M (details: None)"},
        {R"({"ServerError":{"message":"M","code":1,"details":{"why":"x"}}})",
         R"(error running server function: M (details: {"why":"x"}))"},
        {R"({"Request":{"Timeout":"slow"}})",
         "error reaching server to call server function: error timing out: slow "},
        {R"({"Request":{"Status":["gone",410]}})",
         "error reaching server to call server function: error receiving status code: gone (410) "},
        {R"({"MissingArg":"account_id"})", "missing argument account_id"},
        // Any other shape fails.
        {R"({"deserialization":"T"})",
         "fails: unknown variant `deserialization`, expected one of `ServerError`, `Request`, "
         "`StreamError`, `Registration`, `UnsupportedRequestMethod`, `MiddlewareError`, "
         "`Deserialization`, `Serialization`, `Args`, `MissingArg`, `Response`"},
        {R"({"Args":"a","MissingArg":"b"})", "fails: expected value"},
        {R"({})", "fails: expected value"},
        {R"("Args")", "fails: invalid type: unit variant, expected newtype variant"},
        {R"({"Args":1})", "fails: invalid type: integer `1`, expected a string"},
        {R"({"ServerError":{"message":"M"}})", "fails: missing field `code`"},
        {R"({"Request":{"Status":"gone"}})",
         R"(fails: invalid type: string "gone", expected tuple variant RequestFailure::Status with 2 elements)"},
        {R"({"Request":{"Status":["gone"]}})",
         "fails: invalid length 1, expected tuple variant RequestFailure::Status with 2 elements"},
        {R"({"Request":"Timeout"})", "fails: invalid type: unit variant, expected newtype variant"},
        {"[1]", "fails: expected value"},
    };
    // The input is added to the failure output because many rows differ only in their JSON.
    for (const auto& [data, text] : cases) EXPECT_EQ(resolve(data), text) << data;
}

}  // namespace
}  // namespace tessarin::models
