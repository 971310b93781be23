/*
 * Checks the text handling behind the YouTube calls without a server: percent and form encoding,
 * reading an answer as JSON or as an error text, and building the body of a rename. Answers are
 * made by hand as HttpAnswer values or as a transport error, then passed to read_api_json.
 * Expected texts are compared whole, so a change of wording, key order or punctuation shows up
 * here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "youtube/api.h"

namespace kestrava {
namespace {

TEST(ApiText, PercentEncode) {
    EXPECT_EQ(percent_encode(""), "");
    EXPECT_EQ(percent_encode("a b"), "a%20b");
    EXPECT_EQ(percent_encode("A-z.0_9~"), "A-z.0_9~");
    // Encoding works on bytes: this letter is the two UTF-8 bytes C3 and A9, and each becomes its
    // own escape with upper-case digits.
    EXPECT_EQ(percent_encode("é"), "%C3%A9");
    EXPECT_EQ(percent_encode("http://127.0.0.1:5"), "http%3A%2F%2F127.0.0.1%3A5");
    // A space becomes %20 and not "+", and the "&" and "=" inside a value are escaped so that they
    // cannot split the pairs.
    EXPECT_EQ(form_body({{"a", "x y"}, {"b", "&="}}), "a=x%20y&b=%26%3D");
}

TEST(ApiText, ErrorTexts) {
    struct Case {
        const char* body;
        long status;
        const char* text;
    };
    // Known quota and rate reasons give a fixed sentence, whatever the message says. Otherwise the
    // message is followed by the reason and the status, and the reason is left out when the
    // message already contains it: "limit" occurs in "The quota limit was hit", leaving "(403)".
    // Without a message only the status is told. A reason that is not a string is ignored.
    const Case cases[] = {
        {R"({"error":"invalid_grant","error_description":"Token has been revoked."})", 400,
         "Token has been revoked. (invalid_grant, 400)"},
        {R"({"error":{"message":"Gone away","errors":[{"reason":"videoNotFound"}]}})", 404,
         "Gone away (videoNotFound, 404)"},
        {R"({"error":{"message":"The quota limit was hit","errors":[{"reason":"limit"}]}})", 403,
         "The quota limit was hit (403)"},
        // Letter case counts: "forbidden" is not inside "Forbidden".
        {R"({"error":{"message":"Forbidden","errors":[{"reason":"forbidden"}]}})", 403,
         "Forbidden (forbidden, 403)"},
        {"<html>bad gateway</html>", 502, "ошибка Google 502"},
        {"", 500, "ошибка Google 500"},
        {R"({"error":{"errors":[{"reason":"backendError"}]}})", 503, "ошибка Google 503"},
        // Presence decides: an empty description wins over the message.
        {R"({"error_description":"","error":{"message":"M"}})", 400, " (400)"},
        {R"({"error":"access_denied"})", 400, "access_denied (400)"},
        {R"({"error":{"message":"x","errors":[{"reason":"quotaExceeded"}]}})", 403,
         "Дневной лимит загрузок через программу исчерпан: попробуйте завтра"},
        {R"({"error":{"message":"x","errors":[{"reason":"dailyLimitExceeded"}]}})", 403,
         "Дневной лимит загрузок через программу исчерпан: попробуйте завтра"},
        {R"({"error":{"errors":[{"reason":"uploadLimitExceeded"}]}})", 400,
         "YouTube ограничил загрузки на этом канале: попробуйте позже"},
        {R"({"error":{"message":"x","errors":[{"reason":"rateLimitExceeded"}]}})", 403,
         "Слишком много запросов к YouTube: попробуйте через несколько минут"},
        {R"({"error":"userRateLimitExceeded"})", 429,
         "Слишком много запросов к YouTube: попробуйте через несколько минут"},
        {R"({"error":{"message":"Bad","errors":[{"reason":7}]}})", 400, "Bad (400)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_api_json(HttpAnswer{.status = c.status, .body = c.body}).error(), c.text);
    }
}

TEST(ApiText, AnswersAndTransportFailures) {
    EXPECT_EQ(read_api_json(HttpAnswer{.status = 204}).value(), nullptr);
    // A good status with broken JSON reads as null, just like an empty body, so a caller has to
    // check for the fields it needs.
    EXPECT_EQ(read_api_json(HttpAnswer{.status = 200, .body = "{\"a\":1"}).value(), nullptr);
    EXPECT_EQ(read_api_json(HttpAnswer{.status = 200, .body = R"({"id":"v"})"}).value()["id"], "v");
    EXPECT_EQ(read_api_json(std::unexpected(std::string("Couldn't connect to server"))).error(),
              "нет связи с Google: Couldn't connect to server");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // system's own wording open.
    EXPECT_EQ(append_file_note(ENOENT).rfind("файл: ", 0), 0u);
}

TEST(ApiText, RenameBody) {
    // Only part of the kept snippet goes back: the title is replaced, while channelId, thumbnails
    // and the null defaultLanguage are dropped.
    const auto kept = nlohmann::json::parse(
        R"({"categoryId":"22","description":"d","tags":["a","b"],"title":"old",)"
        R"("channelId":"UC1","defaultLanguage":null,"thumbnails":{}})");
    EXPECT_EQ(rename_body("v1", kept, "Новое"),
              R"({"id":"v1","snippet":{"categoryId":"22","description":"d","tags":["a","b"],)"
              R"("title":"Новое"}})");
    // With nothing kept, the category falls back to "20" and the description to an empty string;
    // tags are left out.
    EXPECT_EQ(rename_body("v1", nullptr, "t"),
              R"({"id":"v1","snippet":{"categoryId":"20","description":"","title":"t"}})");
    // The fallback is for a missing category, not an empty one, which stays "". A description that
    // is not a string becomes empty, while tags pass through whatever their type.
    const auto odd = nlohmann::json::parse(
        R"({"categoryId":"","description":5,"tags":"x","defaultLanguage":"ru"})");
    EXPECT_EQ(rename_body("v", odd, "t"),
              R"({"id":"v","snippet":{"categoryId":"","defaultLanguage":"ru","description":"",)"
              R"("tags":"x","title":"t"}})");
    // The byte FF is not valid UTF-8, and the JSON library's default dump would throw on it; it
    // has to come out as the replacement character EF BF BD.
    EXPECT_EQ(rename_body("v", nullptr, "a\xff"),
              "{\"id\":\"v\",\"snippet\":{\"categoryId\":\"20\",\"description\":\"\","
              "\"title\":\"a\xef\xbf\xbd\"}}");
}

}  // namespace
}  // namespace kestrava
