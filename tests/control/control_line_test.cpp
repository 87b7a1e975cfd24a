// The control interface's lines: every request read with its fields and its id as it was
// sent, every bad one refused with one reason (before anything of a deep one is built), and
// the replies made around the id's text.

#include "control/control_line.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pellamorvint {
namespace {

// Long request lines made by appending, not by "..." + std::string, which GCC 12 at -O3 takes
// for an overlapping copy (a false -Wrestrict).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (std::string_view piece : pieces) line.append(piece);
  return line;
}

TEST(ControlLine, ReadsEveryOpWithItsFields) {
  const ParsedRequest write = parseControlRequest(R"({"op":"write","word":3,"value":85,"id":7})");
  ASSERT_TRUE(write.request) << write.error;
  EXPECT_EQ(write.request->op, ControlOp::write);
  EXPECT_EQ(write.request->word, 3);
  EXPECT_EQ(write.request->value, 85);
  EXPECT_FALSE(write.request->bit);
  EXPECT_EQ(write.id, "7");

  const ParsedRequest bit = parseControlRequest(R"({"op":"write","word":15,"bit":7,"value":1})");
  ASSERT_TRUE(bit.request) << bit.error;
  EXPECT_EQ(bit.request->bit, 7);
  EXPECT_FALSE(bit.id);

  const ParsedRequest all = parseControlRequest(R"({"id":"x","op":"write_all","value":255})");
  ASSERT_TRUE(all.request) << all.error;
  EXPECT_EQ(all.request->op, ControlOp::writeAll);
  EXPECT_EQ(all.request->value, 255);
  EXPECT_EQ(all.id, "\"x\"");

  // The delay is rounded once to single, as the state holds it.
  const ParsedRequest configure = parseControlRequest(
      R"({"op":"configure","port":4,"delay":133.1000061,"words":16,"selected":15})");
  ASSERT_TRUE(configure.request) << configure.error;
  EXPECT_EQ(configure.request->comPort, 4);
  EXPECT_EQ(configure.request->cpuDelay, 133.100006103515625f);
  EXPECT_EQ(configure.request->words, 16);
  EXPECT_EQ(configure.request->selectedWord, 15);
  const ParsedRequest delayOnly = parseControlRequest(R"({"op":"configure","delay":1})");
  ASSERT_TRUE(delayOnly.request) << delayOnly.error;
  EXPECT_FALSE(delayOnly.request->words);

  struct Case {
    const char* line;
    ControlOp op;
  };
  for (const Case& c :
       {Case{R"({"op":"state"})", ControlOp::state}, Case{R"({"op":"watch"})", ControlOp::watch},
        Case{R"({"op":"unwatch"})", ControlOp::unwatch},
        Case{R"( {"op" : "scan", "id": null} )", ControlOp::scan},
        Case{R"({"op":"stop"})", ControlOp::stop}}) {
    const ParsedRequest parsed = parseControlRequest(c.line);
    ASSERT_TRUE(parsed.request) << c.line << ": " << parsed.error;
    EXPECT_EQ(parsed.request->op, c.op) << c.line;
  }
  EXPECT_EQ(parseControlRequest(R"({"op":"scan","id":null})").id, "null");
}

TEST(ControlLine, EveryBadRequestGetsOneReason) {
  struct Case {
    std::string line;
    const char* error;  // the start of the reason
    bool keepsId = false;
  };
  const Case cases[] = {
      {"hello", "not JSON: parse error at line 1, column 1", false},
      {R"({"op":"state")", "not JSON: parse error", false},
      {"{\"op\":\"state\",\"id\":\"\xff\"}", "not JSON: parse error", false},  // no UTF-8
      // A number beyond a double is the parser's own refusal, thrown as another kind of error.
      {R"({"op":"configure","delay":9E999})", "not JSON: number overflow parsing '9E999'", false},
      {"[1,2]", "a request is a JSON object, not an array", false},
      {"42", "a request is a JSON object, not a number", false},
      {R"("state")", "a request is a JSON object, not a string", false},
      {R"({"id":1})", "a request needs \"op\"", true},
      {R"({"op":3,"id":1})", "\"op\" must be a string", true},
      {R"({"op":"frob","id":1})", "unknown op \"frob\"", true},
      {R"({"op":"state","extra":1,"id":1})", "unknown field \"extra\" for state", true},
      {R"({"op":"write","value":1,"id":1})", "write needs \"word\"", true},
      {R"({"op":"write","word":1,"id":1})", "write needs \"value\"", true},
      {R"({"op":"write","word":"3","value":1})", "\"word\" must be a whole number from 0 to 15"},
      {R"({"op":"write","word":3.0,"value":1})", "\"word\" must be a whole number from 0 to 15"},
      {R"({"op":"write","word":16,"value":1})", "\"word\" must be a whole number from 0 to 15"},
      {R"({"op":"write","word":-1,"value":1})", "\"word\" must be a whole number from 0 to 15"},
      {R"({"op":"write","word":1,"value":256})", "\"value\" must be a whole number from 0 to 255"},
      {R"({"op":"write","word":1,"value":18446744073709551615})",
       "\"value\" must be a whole number from 0 to 255"},
      {R"({"op":"write","word":1,"value":true})", "\"value\" must be a whole number from 0 to 255"},
      {R"({"op":"write","word":1,"bit":8,"value":1})",
       "\"bit\" must be a whole number from 0 to 7"},
      {R"({"op":"write","word":1,"bit":2,"value":2})",
       "\"value\" must be a whole number from 0 to 1"},
      {R"({"op":"write_all","value":1})", "\"value\" of write_all must be 0 or 255"},
      {R"({"op":"write_all"})", "write_all needs \"value\""},
      {R"({"op":"configure"})", "configure needs one of"},
      {R"({"op":"configure","port":0})", "\"port\" must be a whole number from 1 to 4"},
      {R"({"op":"configure","port":5})", "\"port\" must be a whole number from 1 to 4"},
      {R"({"op":"configure","delay":0.5})", "\"delay\" must be a number from 1 to 9999"},
      {R"({"op":"configure","delay":10000})", "\"delay\" must be a number from 1 to 9999"},
      {R"({"op":"configure","delay":"100"})", "\"delay\" must be a number from 1 to 9999"},
      {R"({"op":"configure","words":0})", "\"words\" must be a whole number from 1 to 16"},
      {R"({"op":"configure","words":17})", "\"words\" must be a whole number from 1 to 16"},
      {R"({"op":"configure","selected":16})", "\"selected\" must be a whole number from 0 to 15"},
      {R"({"op":"configure","delai":100})", "unknown field \"delai\" for configure"},
      {joined({"{\"op\":\"state\",\"id\":\"", std::string(longestRequestLine, 'x'), "\"}"}),
       "a request line is at most 65536 bytes"},
      // Nesting beyond the bound, anywhere, is refused before a value is made; the id too, as
      // it is part of what nests.
      {joined({R"({"op":"state","id":)", std::string(32, '['), std::string(32, ']'), "}"}),
       "a request nests arrays and objects at most 32 deep"},
      {joined({"[", std::string(5000, '{')}), "a request nests arrays and objects at most 32 deep"},
      {joined({R"({"op":"state","id":)", std::string(5000, '['), std::string(5000, ']'), "}"}),
       "a request nests arrays and objects at most 32 deep"},
  };
  for (const Case& c : cases) {
    const ParsedRequest parsed = parseControlRequest(c.line);
    const std::string shown = c.line.substr(0, 80);
    EXPECT_FALSE(parsed.request) << shown;
    EXPECT_EQ(parsed.error.rfind(c.error, 0), 0u) << shown << ": " << parsed.error;
    EXPECT_EQ(parsed.id.has_value(), c.keepsId) << shown;
  }
}

}  // namespace
}  // namespace pellamorvint

namespace pellamorvint {
namespace {

TEST(ControlLine, NestingUpToTheBoundIsTakenAndBracketsInStringsAreNoNesting) {
  const std::string deepest =
      joined({R"({"op":"state","id":)", std::string(31, '['), std::string(31, ']'), "}"});
  const ParsedRequest parsed = parseControlRequest(deepest);
  ASSERT_TRUE(parsed.request) << parsed.error;
  EXPECT_EQ(parsed.id, std::string(31, '[') + std::string(31, ']'));
  const std::string inString =
      R"({"op":"state","id":"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"{{{{"})";
  EXPECT_TRUE(parseControlRequest(inString).request) << parseControlRequest(inString).error;
}

// The id is echoed as the text it was sent as: a number that no double holds, one below the
// smallest, a string with its escapes, blanks within an array.
TEST(ControlLine, TheIdComesBackAsItWasSent) {
  struct Case {
    std::string line;
    std::string id;
  };
  const Case cases[] = {
      {R"({"op":"state","id":123456789012345678901234567890})", "123456789012345678901234567890"},
      {R"({"op":"state","id":1e-400})", "1e-400"},
      {R"({"op":"state","id": -0.10 })", "-0.10"},
      {R"({"id" : [1, 2.50, "é"] , "op":"scan"})", R"([1, 2.50, "é"])"},
      {R"({"op":"state","id":{"a":"}","b":[{}]}})", R"({"a":"}","b":[{}]})"},
      {R"({"op":"state","id":"quote \" and ]"})", R"("quote \" and ]")"},
      // Given twice, the last counts, as the parser takes it; a key may be written with escapes.
      {R"({"id":1,"op":"state","id":2})", "2"},
      {"\xEF\xBB\xBF{\"op\":\"state\",\"id\":true}", "true"},
      // Refused, and still its id.
      {R"({"op":"frob","id":1.000})", "1.000"},
  };
  for (const Case& c : cases) {
    const ParsedRequest parsed = parseControlRequest(c.line);
    ASSERT_TRUE(parsed.id) << c.line;
    EXPECT_EQ(*parsed.id, c.id) << c.line;
    ControlReply reply;
    reply.id = parsed.id;
    const std::string line = parsed.request ? replyLine(reply) : errorLine(parsed.error, parsed.id);
    EXPECT_EQ(line.rfind("{\"id\":" + c.id + ",\"ok\":", 0), 0u) << line;
    EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
  }
  EXPECT_EQ(errorLine("why"), R"({"ok":false,"error":"why"})");
}

// An error shows what it refuses, but never more than 80 characters of it, and never half of a
// UTF-8 sequence.
TEST(ControlLine, ErrorsQuoteAtMostTheFirst80CharactersOfALine) {
  const std::string name = std::string(60000, 'x');
  struct Case {
    std::string line;
    std::string error;
  };
  const std::string eighty(80, 'x');
  const Case cases[] = {
      {R"({"op":")" + name + R"("})", "unknown op \"" + eighty + "...\""},
      {R"({"op":"state",")" + name + R"(":1})", "unknown field \"" + eighty + "...\" for state"},
      {R"({"op":")" + name,
       "not JSON: parse error at line 1, column 60008: syntax error while "
       "parsing value - invalid string: missing closing quote; last read: '\"" +
           std::string(79, 'x') + "...'"},
      {R"({"op":")" + std::string(79, 'x') + "\xC3\xA9\xC3\xA9\"}",
       "unknown op \"" + std::string(79, 'x') + "\xC3\xA9...\""},
  };
  for (const Case& c : cases) {
    const ParsedRequest parsed = parseControlRequest(c.line);
    EXPECT_FALSE(parsed.request);
    EXPECT_EQ(parsed.error, c.error);
  }
}

}  // namespace
}  // namespace pellamorvint
