// --mqtt=URL: the broker's address, the scheme's port, the prefix, and the URLs refused; the
// default prefix made of the host name; the client id within what every broker takes.

#include "platform/mqtt/mqtt_url.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace pellamorvint {
namespace {

TEST(MqttUrl, ReadsTheSchemeHostPortAndPrefix) {
  struct Case {
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* prefix;
  };
  const Case cases[] = {
      {"mqtt://broker", false, "broker", 1883, ""},
      {"mqtts://broker", true, "broker", 8883, ""},
      {"MQTT://Broker.Plant-1.example:1884", false, "Broker.Plant-1.example", 1884, ""},
      {"mqtt://10.0.0.7/line1/station07", false, "10.0.0.7", 1883, "line1/station07"},
      {"mqtts://[fd00::7]:9883/lab/rig_2/", true, "fd00::7", 9883, "lab/rig_2"},
      {"mqtt://[::1]/a", false, "::1", 1883, "a"},
      {"mqtt://broker/", false, "broker", 1883, ""},
      {"mqtt://broker/Prüfstand 3/ä", false, "broker", 1883, "Prüfstand 3/ä"},
      {"mqtt://broker/\xe2\x82\xac/\xf0\x9f\x94\x8c", false, "broker", 1883,
       "\xe2\x82\xac/\xf0\x9f\x94\x8c"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<MqttUrl> url = parseMqttUrl(c.url, error);
    ASSERT_TRUE(url) << c.url << ": " << error;
    EXPECT_EQ(url->tls, c.tls) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->prefix, c.prefix) << c.url;
  }
  std::string error;
  EXPECT_EQ(parseMqttUrl("mqtt://[fd00::7]:1884", error)->address(), "[fd00::7]:1884");
  EXPECT_EQ(parseMqttUrl("mqtts://broker", error)->address(), "broker:8883");
}

TEST(MqttUrl, RefusesWhatItCannotUseWithOneClearReason) {
  struct Case {
    std::string url;
    const char* error;
  };
  const std::string form = "--mqtt takes mqtt://HOST[:PORT][/PREFIX] or mqtts://..., not ";
  const Case cases[] = {
      {"broker", ""},
      {"tcp://broker:1883", ""},
      {"mqtt://", ": the broker's host is missing"},
      {"mqtt://:1883", ": the broker's host is missing"},
      {"mqtt://broker:", ": the port is missing after \":\""},
      {"mqtt://broker:0", ": the port is a number from 1 to 65535, not \"0\""},
      {"mqtt://broker:65536", ": the port is a number from 1 to 65535, not \"65536\""},
      {"mqtt://broker:18x3", ": the port is a number from 1 to 65535, not \"18x3\""},
      {"mqtt://bro ker", ": \"bro ker\" is no host name (an IPv6 address goes in brackets)"},
      {"mqtt://fd00::7", ": an IPv6 address goes in brackets: [fd00::7]"},
      {"mqtt://[fd00::7", ": an IPv6 address goes in brackets: [fd00::7]"},
      {"mqtt://[broker]", ": \"broker\" is no IPv6 address"},
      {"mqtt://[::1]x", ": a port goes after \":\""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parseMqttUrl(c.url, error)) << c.url;
    EXPECT_EQ(error, form + "\"" + c.url + "\"" + c.error) << c.url;
  }
  const Case prefixes[] = {
      {"mqtt://b/line/+/x", "holds the wildcard +"},
      {"mqtt://b/line/#", "holds the wildcard #"},
      {"mqtt://b/$SYS/x", "begins with $, which marks the broker's own topics"},
      {"mqtt://b//x", "has an empty level"},
      {"mqtt://b/a//x", "has an empty level"},
      {"mqtt://b/a?x=1", "holds \"?\": a URL takes no query"},
      {"mqtt://b/a%20b", "holds \"%\": write the prefix as it is, without percent escapes"},
      {"mqtt://b/a\tb", "holds a control character"},
      {"mqtt://b/a\xff", "is no UTF-8 text"},
      {"mqtt://b/a\xc0\xaf", "is no UTF-8 text"},          // "/" in an overlong form
      {"mqtt://b/a\xed\xa0\x80", "is no UTF-8 text"},      // a surrogate
      {"mqtt://b/a\xf4\x90\x80\x80", "is no UTF-8 text"},  // past U+10FFFF
      {"mqtt://b/a\xe2\x82", "is no UTF-8 text"},          // cut short
      {"mqtt://b/" + std::string(1025, 'a'), "is longer than 1024 bytes"},
  };
  for (const Case& c : prefixes) {
    std::string error;
    EXPECT_FALSE(parseMqttUrl(c.url, error)) << c.url;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.url << ": " << error;
  }
}

TEST(MqttUrl, AUserOrPasswordInTheUrlIsRefusedWithoutRepeatingIt) {
  for (const char* url :
       {"mqtt://plant:s3cret@broker", "mqtts://s3cret@broker:8883/p", "mqtt://plant:s3cret@[::1"}) {
    std::string error;
    EXPECT_FALSE(parseMqttUrl(url, error)) << url;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_NE(error.find("--mqtt-credentials=FILE"), std::string::npos) << error;
  }
  // An "@" further on is a character of the prefix, but a bad URL that holds one is not shown.
  std::string error;
  EXPECT_EQ(parseMqttUrl("mqtt://broker/ops@line1", error)->prefix, "ops@line1");
  EXPECT_FALSE(parseMqttUrl("mqtt://broker:x/s3cret@", error));
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

TEST(MqttUrl, TheDefaultPrefixIsTheHostAndThePortAsOneTopicLevel) {
  EXPECT_EQ(defaultMqttPrefix("bench7", 1), "pellamorvint/bench7-COM1");
  EXPECT_EQ(defaultMqttPrefix("lab.example.org", 3), "pellamorvint/lab.example.org-COM3");
  EXPECT_EQ(defaultMqttPrefix("a/b+c#d e", 2), "pellamorvint/a_b_c_d_e-COM2");
  EXPECT_EQ(defaultMqttPrefix(std::string_view("x\0y", 3), 4), "pellamorvint/x_y-COM4");
  EXPECT_EQ(defaultMqttPrefix("", 1), "pellamorvint/localhost-COM1");
  EXPECT_EQ(topicPrefixProblem(defaultMqttPrefix("a/b+c#d e", 2)), "");
}

TEST(MqttUrl, TheClientIdIsShortPlainAndOnePerPrefix) {
  const std::string id = mqttClientId("pellamorvint/bench7-COM1");
  EXPECT_EQ(id.rfind("pvintbench7COM1", 0), 0u) << id;
  EXPECT_EQ(id, mqttClientId("pellamorvint/bench7-COM1"));
  std::set<std::string> ids;
  for (const char* prefix : {"pellamorvint/bench7-COM1", "pellamorvint/bench7-COM2",
                             "line1/station07", "line2/station07", "Prüfstand/ä", "x"}) {
    const std::string made = mqttClientId(prefix);
    EXPECT_LE(made.size(), 23u) << prefix;
    for (char c : made) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << made;
    ids.insert(made);
  }
  EXPECT_EQ(ids.size(), 6u);
}

}  // namespace
}  // namespace pellamorvint
