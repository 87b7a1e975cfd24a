// The broker's user and password: from a file only its owner can read, else from the
// environment; every other file refused with a reason that never holds what the file says.

#include "platform/mqtt/mqtt_credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace pellamorvint {
namespace {

// The password that the tests write to files and variables. Where a file is refused, they also
// search the message for this text, so it must not occur in any expected reason or path.
constexpr const char* secret = "Tr0ub4dor&3";

// Each test writes its files into a folder that SetUp creates and TearDown removes, fills
// variables in place of the process's environment, and calls read, which hands both to
// readMqttCredentials.
struct MqttCredentialsTest : ::testing::Test {
  // The process id keeps test programs running at the same time out of each other's folder.
  std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                 ("mqtt-credentials-" + std::to_string(getpid()));
  std::map<std::string, std::string> variables;
  // Looks the name up at each call, so a test may reassign variables between two reads. The
  // pointer returned points into the map and lasts only until that entry changes; an unset name
  // gives null, not an empty string.
  Environment environment = [this](const char* name) -> const char* {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : found->second.c_str();
  };

  void SetUp() override { std::filesystem::create_directories(folder); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string file(const char* name, const std::string& text, mode_t mode) {
    const std::filesystem::path path = folder / name;
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before its mode changes and it is read.
    std::ofstream(path, std::ios::binary) << text;
    // Set explicitly because the umask cuts down the mode a new file gets, and a file written
    // again under the same name keeps its old one.
    chmod(path.c_str(), mode);
    return path.string();
  }
  std::optional<MqttCredentials> read(const std::optional<std::string>& path, std::string& error) {
    // Without this, a message left by an earlier read could satisfy the next check.
    error.clear();
    return readMqttCredentials(path, environment, error);
  }
};

TEST_F(MqttCredentialsTest, APrivateFileGivesTheUserAndThePassword) {
  struct Case {
    const char* text;
    const char* user;
    // Empty optional means no second line at all: "plant\n" ends after the user.
    std::optional<std::string> password;
  };
  const Case cases[] = {
      {"plant\nTr0ub4dor&3\n", "plant", secret},
      {"plant\r\nTr0ub4dor&3\r\n", "plant", secret},  // written on Windows
      {"plant\nTr0ub4dor&3", "plant", secret},
      {"plant\n pass with blanks \nignored\n", "plant", " pass with blanks "},
      {"plant\n", "plant", std::nullopt},  // a user without a password
      {"plant", "plant", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<MqttCredentials> got = read(file("login", c.text, 0600), error);
    ASSERT_TRUE(got) << c.text << ": " << error;
    EXPECT_EQ(got->user, c.user);
    EXPECT_EQ(got->password, c.password) << c.text;
  }
  std::string error;
  // Has a name of its own, since without root a file of mode 0400 could not be opened again for
  // writing.
  EXPECT_TRUE(read(file("owner-read-only", "plant\nx\n", 0400), error)) << error;
  // The file wins over the environment.
  variables = {{"PELLAMORVINT_MQTT_USER", "other"}, {"PELLAMORVINT_MQTT_PASSWORD", "pw"}};
  EXPECT_EQ(read(file("login", "plant\nx\n", 0600), error)->user, "plant");
}

TEST_F(MqttCredentialsTest, AFileOthersCouldReadOrChangeIsRefused) {
  const std::string text = std::string("plant\n") + secret + "\n";
  struct Case {
    mode_t mode;
    const char* why;
  };
  // After 0644, each mode adds a single permission to 0600: 0640 and 0620 let the group read or
  // write, 0604 and 0602 everyone else.
  const Case cases[] = {
      {0644, "can be read or written by others than its owner (mode 0644)"},
      {0640, "can be read or written by others than its owner (mode 0640)"},
      {0604, "can be read or written by others than its owner (mode 0604)"},
      {0620, "can be read or written by others than its owner (mode 0620)"},
      {0602, "can be read or written by others than its owner (mode 0602)"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::string path = file("login", text, c.mode);
    EXPECT_FALSE(read(path, error)) << c.mode;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_NE(error.find("chmod 600 " + path), std::string::npos) << error;
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(read(folder.string(), error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read(fifo, error));  // refused at once, without waiting for a writer
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  EXPECT_FALSE(read((folder / "none").string(), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  // The first line is empty and the password stands on the second, so the message could leak it.
  EXPECT_FALSE(read(file("empty-user", std::string("\n") + secret + "\n", 0600), error));
  EXPECT_NE(error.find("(the user) is empty"), std::string::npos) << error;
  EXPECT_EQ(error.find(secret), std::string::npos) << error;
  EXPECT_FALSE(read(file("long", std::string(5000, 'x'), 0600), error));
  EXPECT_NE(error.find("is longer than 4096 bytes"), std::string::npos) << error;
  // Another user's file, where this process may give one away (as root).
  const std::string theirs = file("theirs", text, 0600);
  // Succeeds only with the privilege to change owners; otherwise this check is skipped. The mode
  // stays 0600, which leaves the owner as the reason for refusal.
  if (chown(theirs.c_str(), 65534, 65534) == 0) {
    EXPECT_FALSE(read(theirs, error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
  }
}

TEST_F(MqttCredentialsTest, TheEnvironmentGivesThemWithoutAFile) {
  std::string error;
  // No credentials is also what a refusal returns; only the empty error tells the two apart.
  EXPECT_FALSE(read(std::nullopt, error));  // none at all: anonymous
  EXPECT_EQ(error, "");
  variables = {{"PELLAMORVINT_MQTT_USER", "plant"}, {"PELLAMORVINT_MQTT_PASSWORD", secret}};
  std::optional<MqttCredentials> got = read(std::nullopt, error);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->user, "plant");
  EXPECT_EQ(got->password, secret);
  // Replaces the whole map, so the password set above is gone too.
  variables = {{"PELLAMORVINT_MQTT_USER", "plant"}};
  got = read(std::nullopt, error);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->password, std::nullopt);
  variables = {{"PELLAMORVINT_MQTT_PASSWORD", secret}};
  EXPECT_FALSE(read(std::nullopt, error));
  EXPECT_EQ(error, "PELLAMORVINT_MQTT_PASSWORD goes with PELLAMORVINT_MQTT_USER, which is not set");
}

}  // namespace
}  // namespace pellamorvint
