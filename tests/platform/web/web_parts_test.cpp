// What the web page decides without a browser: the --web address, the access token's file,
// who may use the page (the token, the Host, the WebSocket's origin and guard), the page's
// messages, and the screen as the page gets it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/web/page_access.h"
#include "platform/web/page_protocol.h"
#include "platform/web/page_token.h"
#include "platform/web/web_address.h"

namespace pellamorvint {
namespace {

TEST(WebAddress, TakesPortsHostsAndSocketsAndTellsTheLoopback) {
  struct Case {
    const char* value;
    const char* host;
    int port;
    bool ipv6;
    bool loopback;
  };
  const Case cases[] = {
      {"8080", "127.0.0.1", 8080, false, true},
      {"0", "127.0.0.1", 0, false, true},
      {"127.0.0.2:80", "127.0.0.2", 80, false, true},
      {"127.255.255.254:65535", "127.255.255.254", 65535, false, true},
      {"localhost:8080", "127.0.0.1", 8080, false, true},
      {"0.0.0.0:8080", "0.0.0.0", 8080, false, false},
      {"192.168.1.20:8080", "192.168.1.20", 8080, false, false},
      {"128.0.0.1:8080", "128.0.0.1", 8080, false, false},
      {"[::1]:8080", "::1", 8080, true, true},
      {"[::ffff:127.0.0.1]:8080", "::ffff:127.0.0.1", 8080, true, true},
      {"[::]:8080", "::", 8080, true, false},
      {"[fe80::1]:8080", "fe80::1", 8080, true, false},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<WebAddress> address = parseWebAddress(c.value, error);
    // An ASSERT and not an EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(address) << c.value << ": " << error;
    EXPECT_FALSE(address->unixSocket) << c.value;
    EXPECT_EQ(address->host, c.host) << c.value;
    EXPECT_EQ(address->port, c.port) << c.value;
    EXPECT_EQ(address->ipv6, c.ipv6) << c.value;
    EXPECT_EQ(address->loopback, c.loopback) << c.value;
  }
  std::string error;
  // Everything after "unix:" is taken as the path, slashes included.
  const std::optional<WebAddress> socket = parseWebAddress("unix:/run/user/1000/page.sock", error);
  ASSERT_TRUE(socket);
  EXPECT_TRUE(socket->unixSocket);
  EXPECT_EQ(socket->path, "/run/user/1000/page.sock");

  // 65536 is one above the greatest port. A name other than localhost is refused, and so is IPv6
  // without brackets, where the colon before the port could not be told from those of the address.
  // "[::1]" lacks a port, "[::1]80" lacks the colon before it, "unix:" has an empty path, and
  // "1.2.3" has three numbers instead of four.
  for (const char* bad : {"", "http", "65536", "-1", "80x", ":80", "example.org:80", "::1:80",
                          "[::1]", "[::1]80", "unix:", "1.2.3:80"}) {
    // Emptied for each value, or the reason left by the value before would satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(parseWebAddress(bad, error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
  // A socket's path has to fit the fixed array in sockaddr_un, which is 108 bytes on Linux, so 200
  // characters are refused while parsing and not later in bind().
  EXPECT_FALSE(parseWebAddress("unix:" + std::string(200, 'x'), error));
}

// Port 0 lets the kernel choose, so the test needs no fixed port to be free. The address in
// listener.where must then hold the port really given and not the 0 that was asked for.
TEST(WebAddress, ListensOnAFreePortAndNamesIt) {
  std::string error;
  const PageListener listener = listenForPages(*parseWebAddress("127.0.0.1:0", error), error);
  ASSERT_GE(listener.fd, 0) << error;
  EXPECT_TRUE(listener.where.starts_with("http://127.0.0.1:")) << listener.where;
  EXPECT_NE(listener.where, "http://127.0.0.1:0/");
  // A second run on the same port is told why it cannot have it.
  const std::string port = listener.where.substr(17, listener.where.size() - 18);
  const PageListener second = listenForPages(*parseWebAddress("127.0.0.1:" + port, error), error);
  EXPECT_LT(second.fd, 0);
  EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
  // The first listener stays open until here, as the second attempt has to find the port taken.
  // The second one has no descriptor to close.
  close(listener.fd);
}

// Each test gets a folder of its own to put token files in. The process id in its name keeps runs
// that go on at the same time apart.
struct PageTokenTest : ::testing::Test {
  std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / ("web-token-" + std::to_string(getpid()));
  void SetUp() override {
    std::filesystem::create_directories(folder);
    // Set explicitly, since the umask decides what create_directories leaves. generatePageToken
    // refuses a folder open to others, so without this the test of new tokens could fail from its
    // first call on.
    chmod(folder.c_str(), 0700);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Writes the text byte for byte and returns the path. The stream is a temporary, closed at the
  // end of its statement, and chmod then sets the exact mode whatever the umask is. A second call
  // with the same name overwrites the file, which works because every mode used here leaves the
  // owner the right to write.
  std::string file(const char* name, const std::string& text, mode_t mode) {
    const std::filesystem::path path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
    return path.string();
  }
};

// The token ends at the line break, with a carriage return before it dropped too, and the second
// line is ignored.
TEST_F(PageTokenTest, ReadsAPrivateFilesFirstLineOnly) {
  std::string error;
  EXPECT_EQ(readPageToken(file("good", "0123456789abcdefXYZ\r\nsecond line\n", 0600), error),
            "0123456789abcdefXYZ");
  struct Case {
    const char* text;
    mode_t mode;
    const char* why;  // a part of the reason
  };
  // One bit for group or others is enough to refuse the file, even if the token in it is good. An
  // empty first line is not skipped in search of a token further down. The last two are long
  // enough, so it is the space and the control character that refuse them.
  const Case refused[] = {
      {"0123456789abcdefXYZ\n", 0644, "can be read or written by others"},
      {"0123456789abcdefXYZ\n", 0660, "can be read or written by others"},
      {"short\n", 0600, "no token of at least 16"},
      {"\n0123456789abcdefXYZ\n", 0600, "no token of at least 16"},
      {"0123456789 abcdefXYZ\n", 0600, "printable ASCII characters only"},
      {"0123456789abcdef\x01\n", 0600, "printable ASCII characters only"},
  };
  for (const Case& c : refused) {
    error.clear();
    EXPECT_FALSE(readPageToken(file("bad", c.text, c.mode), error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    // The reason never holds the token.
    EXPECT_EQ(error.find("abcdefXYZ"), std::string::npos) << error;
  }
  EXPECT_FALSE(readPageToken((folder / "missing").string(), error));
}

// The new token is 32 hexadecimal digits, well over the 16 characters readPageToken asks for, and
// it is read back through that function to show that file and mode satisfy both sides.
TEST_F(PageTokenTest, MakesANewPrivateTokenInThePrivateRuntimeFolder) {
  std::string error;
  const std::optional<GeneratedToken> first = generatePageToken(folder.string(), error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(first->token.size(), 32u);
  EXPECT_EQ(first->token.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat facts {};
  ASSERT_EQ(stat(first->file.c_str(), &facts), 0);
  // The mask drops the file type, which st_mode holds in its upper bits.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);
  EXPECT_EQ(readPageToken(first->file, error), first->token);
  // A link planted at the path is replaced, not followed.
  const std::string elsewhere = file("elsewhere", "keep\n", 0600);
  std::filesystem::remove(first->file);
  std::filesystem::create_symlink(elsewhere, first->file);
  const std::optional<GeneratedToken> second = generatePageToken(folder.string(), error);
  ASSERT_TRUE(second) << error;
  EXPECT_NE(second->token, first->token);
  EXPECT_FALSE(std::filesystem::is_symlink(second->file));
  // The linked file still starts with the "k" of "keep". That letter is no hexadecimal digit, so a
  // token written through the link could not pass here.
  EXPECT_EQ(std::ifstream(elsewhere).rdbuf()->sgetc(), 'k');

  // The empty folder name stands for a variable that is not set.
  EXPECT_FALSE(generatePageToken("", error));
  EXPECT_NE(error.find("XDG_RUNTIME_DIR is not set"), std::string::npos);
  // 0755 lets others list and enter the folder. The owner keeps all rights, so TearDown can still
  // remove it.
  chmod(folder.c_str(), 0755);
  EXPECT_FALSE(generatePageToken(folder.string(), error));
  EXPECT_NE(error.find("not a folder that only this user can use"), std::string::npos);
}

// With a token set, the token decides alone: the Host is "anything" in each case and does not
// matter. The scheme's case does not count ("basic"), nor does the user name, which may be empty.
// A token one character too short or too long is refused, and the cookie's name has to match as a
// whole, wherever it stands in the list.
TEST(PageAccess, TheTokenInAHeaderOrItsCookieAndNothingElse) {
  const std::string token = "0123456789abcdef0123";
  const PageAccess access(token, "guard", false);
  // Knows these three pairs only. A new case with another pair gets an empty header, which is
  // refused like a missing one, so its base64 has to be added here first.
  const auto basic = [](const std::string& pair) {
    // base64 of the pairs below, made with `printf %s PAIR | base64`.
    if (pair == "user:0123456789abcdef0123") return "Basic dXNlcjowMTIzNDU2Nzg5YWJjZGVmMDEyMw==";
    if (pair == ":0123456789abcdef0123") return "basic OjAxMjM0NTY3ODlhYmNkZWYwMTIz";
    if (pair == "user:0123456789abcdef012") return "Basic dXNlcjowMTIzNDU2Nzg5YWJjZGVmMDEy";
    return "";
  };
  struct Case {
    std::string authorization;
    std::string cookie;
    bool allowed;
  };
  const Case cases[] = {
      {"", "", false},
      {basic("user:0123456789abcdef0123"), "", true},
      {basic(":0123456789abcdef0123"), "", true},
      {basic("user:0123456789abcdef012"), "", false},  // one character short
      {"Bearer 0123456789abcdef0123", "", true},
      {"Bearer 0123456789abcdef01234", "", false},
      {"Bearer", "", false},
      {"Digest 0123456789abcdef0123", "", false},
      {"Basic !!!!", "", false},
      {"", "pellamorvint_token=0123456789abcdef0123", true},
      {"", "other=1; pellamorvint_token=0123456789abcdef0123; more=2", true},
      {"", "pellamorvint_token=0123456789abcdef012", false},
      {"", "xpellamorvint_token=0123456789abcdef0123", false},
  };
  for (const Case& c : cases) {
    // The fields are, in order, the Host, the Origin, the Authorization, the Cookie, the site the
    // request comes from and the WebSocket's protocols.
    const RequestHeaders headers{"anything", "", c.authorization, c.cookie, "", ""};
    const Refusal refusal = access.check(headers);
    EXPECT_EQ(refusal.allowed(), c.allowed) << c.authorization << " | " << c.cookie;
    if (!c.allowed) {
      EXPECT_EQ(refusal.status, 401);
    }
  }
  // A cookie is set only for a token that came in a header, and no script may read it.
  const RequestHeaders inHeader{"h", "", "Bearer 0123456789abcdef0123", "", "", ""};
  EXPECT_EQ(access.cookieFor(inHeader),
            "pellamorvint_token=0123456789abcdef0123; Path=/; HttpOnly; SameSite=Strict");
  const RequestHeaders inCookie{"h", "", "", "pellamorvint_token=0123456789abcdef0123", "", ""};
  EXPECT_EQ(access.cookieFor(inCookie), "");
}

TEST(PageAccess, WithoutATokenTheHostMustNameTheLoopback) {
  const PageAccess tcp("", "guard", false);
  for (const char* host :
       {"127.0.0.1:8080", "127.1.2.3", "localhost", "LocalHost:80", "[::1]:8080", "[::1]"}) {
    EXPECT_TRUE(tcp.check(RequestHeaders{host, "", "", "", "", ""}).allowed()) << host;
  }
  for (const char* host : {"", "attacker.example:8080", "127.0.0.1.attacker.example",
                           "localhost.attacker.example", "10.0.0.1:8080", "[::2]:80", "[::1]x"}) {
    EXPECT_EQ(tcp.check(RequestHeaders{host, "", "", "", "", ""}).status, 403) << host;
  }
  // Behind a reverse proxy the Host is the proxy's name.
  const PageAccess proxied("", "guard", true);
  EXPECT_TRUE(proxied.check(RequestHeaders{"plant.example", "", "", "", "", ""}).allowed());
}

TEST(PageAccess, TheWebSocketComesFromThePagesOriginWithTheGuard) {
  const PageAccess access("", "f00d", false);
  struct Case {
    const char* host;
    const char* origin;
    const char* protocols;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "pellamorvint, guard-f00d", true},
      {"127.0.0.1:8080", "https://127.0.0.1:8080", "guard-f00d,pellamorvint", true},
      {"LOCALHOST:8080", "http://localhost:8080", "pellamorvint, guard-f00d", true},
      {"127.0.0.1:8080", "http://attacker.example", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8081", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "http://localhost:8080", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "null", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080/", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "ftp://127.0.0.1:8080", "pellamorvint, guard-f00d", false},
      {"", "http://", "pellamorvint, guard-f00d", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "pellamorvint", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "pellamorvint, guard-f00", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "pellamorvint, guard-f00dd", false},
      {"127.0.0.1:8080", "http://127.0.0.1:8080", "guard-f00d", false},
  };
  for (const Case& c : cases) {
    const Refusal refusal =
        access.checkUpgrade(RequestHeaders{c.host, c.origin, "", "", "", c.protocols});
    EXPECT_EQ(refusal.allowed(), c.allowed) << c.host << " " << c.origin << " " << c.protocols;
  }
  // "none" is what browsers send when the user opens the address directly, and the empty value is
  // a client that does not send the header. "same-site" is refused because another port of the
  // same host already counts as that. The Host "h" plays no part in this check.
  for (const auto& [site, allowed] :
       {std::pair{"", true}, std::pair{"same-origin", true}, std::pair{"none", true},
        std::pair{"same-site", false}, std::pair{"cross-site", false}}) {
    EXPECT_EQ(access.checkSession(RequestHeaders{"h", "", "", "", site, ""}).allowed(), allowed)
        << site;
  }
}

// Malformed input gives an empty string, never the part decoded so far. Input comes in groups of
// four characters, with at most two "=" and only at the end: "YQ==" is one byte, "YWI=" two.
TEST(PageAccess, Base64AndSecrets) {
  EXPECT_EQ(decodeBase64("dXNlcjpwYXNz"), "user:pass");
  EXPECT_EQ(decodeBase64("YQ=="), "a");
  EXPECT_EQ(decodeBase64("YWI="), "ab");
  EXPECT_EQ(decodeBase64("YQ"), "");     // not a whole group
  EXPECT_EQ(decodeBase64("Y=Q="), "");   // padding in the middle
  EXPECT_EQ(decodeBase64("YQ==="), "");  // too much of it
  EXPECT_EQ(decodeBase64("Y!=="), "");
  EXPECT_TRUE(sameSecret("abc", "abc"));
  EXPECT_FALSE(sameSecret("abc", "abd"));
  EXPECT_FALSE(sameSecret("abc", "abcd"));
  EXPECT_FALSE(sameSecret("", "a"));
}

// In a read-only page keys are refused along with writes, while "state" still passes. Esc is taken
// by its name only, and only where it stops the run; the raw character is refused even then.
TEST(PageProtocol, PageMessagesAreKeysOrRequestsAndReadOnlyRefusesWrites) {
  struct Case {
    const char* message;
    bool readOnly;
    bool escStops;
    PageMessage::Kind kind;
    const char* text;  // the key text, the request, or a part of the refusal
  };
  using Kind = PageMessage::Kind;
  const Case cases[] = {
      {R"({"key":"w"})", false, false, Kind::key, "w"},
      {R"({"key":"Q"})", false, false, Kind::key, "Q"},
      {R"({"key":"7"})", false, false, Kind::key, "7"},
      {R"({"key":"8"})", false, false, Kind::refused, "none of the program's keys"},
      {R"({"key":"x"})", false, false, Kind::refused, "none of the program's keys"},
      {R"({"key":"ww"})", false, false, Kind::refused, "none of the program's keys"},
      {R"({"key":"Esc"})", false, false, Kind::refused, "does not stop the run"},
      {R"({"key":"Esc"})", false, true, Kind::key, "\x1b"},
      {R"({"key":"\u001b"})", false, true, Kind::refused, "none of the program's keys"},
      {R"({"key":"w"})", true, false, Kind::refused, "read-only"},
      {R"({"key":3})", false, false, Kind::refused, "a key is a string"},
      {R"({"request":{"op":"write","word":0,"bit":3,"value":1}})", false, false, Kind::request,
       R"({"op":"write","word":0,"bit":3,"value":1})"},
      {R"({"request":{"op":"state","id":7}})", true, false, Kind::request,
       R"({"op":"state","id":7})"},
      {R"({"request":{"op":"write","word":0,"value":1,"id":"a"}})", true, false, Kind::refused,
       R"("id":"a")"},
      {R"({"request":{"op":"write_all","value":255}})", true, false, Kind::refused, "read-only"},
      {R"({"request":{"op":"configure","words":2}})", true, false, Kind::refused, "read-only"},
      {R"({"request":{"op":"stop"}})", false, false, Kind::refused, R"(not \"stop\")"},
      {R"({"request":{"op":"watch"}})", false, false, Kind::refused, R"(not \"watch\")"},
      {R"({"request":{"word":0}})", false, false, Kind::refused, "with its"},
      {R"({"request":"write"})", false, false, Kind::refused, "with its"},
      {R"({"key":"w","request":{"op":"state"}})", false, false, Kind::refused, "holds one"},
      {R"([1,2])", false, false, Kind::refused, "one JSON object"},
      {R"({"key":)", false, false, Kind::refused, "one JSON object"},
  };
  for (const Case& c : cases) {
    const PageMessage message = readPageMessage(c.message, c.readOnly, c.escStops);
    EXPECT_EQ(message.kind, c.kind) << c.message;
    // A refusal's text is a whole JSON reply, ready to go to the page, so only a part of it is
    // looked for. Quotes inside its reason are escaped, which is why the table has \"stop\" with
    // backslashes. A key or a request has to match exactly.
    if (c.kind == Kind::refused) {
      EXPECT_NE(message.text.find(c.text), std::string::npos) << c.message << ": " << message.text;
      EXPECT_TRUE(message.text.starts_with(R"({"type":"reply")")) << message.text;
      EXPECT_NE(message.text.find(R"("ok":false)"), std::string::npos) << message.text;
    } else {
      EXPECT_EQ(message.text, c.text) << c.message;
    }
  }
  EXPECT_EQ(pageReplyOf(R"({"id":1,"ok":true})"), R"({"type":"reply","id":1,"ok":true})");
}

TEST(PageProtocol, TheScreenGoesTwoPixelsToAByte) {
  // A frame whose pixels tell their place: colour (x + 3y) mod 16.
  FramePixels pixels{};
  // One step right adds 1 and one step down adds 3, so swapped nibbles or a wrong row change the
  // bytes expected below.
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x)
      pixels[static_cast<std::size_t>(y * frameWidth + x)] =
          static_cast<std::uint8_t>((x + 3 * y) % 16);
  }
  FramePalette palette = egaDefaultPalette;
  // Differs from the default, so a message that ignored the palette passed in would fail.
  palette[15] = 0x2A;
  const std::string whole = wholeScreenMessage(pixels, palette);
  // One byte for the kind of message, 16 for the palette, then the pixels from offset 17 on: 640 x
  // 350 / 2 = 112000 bytes.
  ASSERT_EQ(whole.size(), 1u + 16u + frameWidth * frameHeight / 2);
  EXPECT_EQ(whole[0], 1);
  EXPECT_EQ(static_cast<std::uint8_t>(whole[1 + 6]), 0x14);  // brown
  EXPECT_EQ(static_cast<std::uint8_t>(whole[1 + 15]), 0x2A);
  // Row 1 starts at x = 0 with colour 3, then 4: the left pixel in the high nibble.
  EXPECT_EQ(static_cast<std::uint8_t>(whole[17 + frameWidth / 2]), 0x34);
  // The last two pixels of the frame: 1685 mod 16 = 5 and 1686 mod 16 = 6, so 0x56.
  EXPECT_EQ(static_cast<std::uint8_t>(whole.back()),
            ((638 + 3 * 349) % 16) << 4 | (639 + 3 * 349) % 16);

  // Cell (row 2, column 5) and the last cell.
  const int cell = 2 * textColumns + 5;
  const int last = textColumns * textRows - 1;
  const std::string cells = changedCellsMessage(pixels, {cell, last});
  // Three bytes come first: the kind, then the number of cells, low byte first. Each cell takes
  // two bytes for its number and 56 for its 8 x 14 pixels.
  ASSERT_EQ(cells.size(), 3u + 2 * (2 + 56));
  EXPECT_EQ(cells[0], 2);
  EXPECT_EQ(cells[1], 2);
  EXPECT_EQ(cells[2], 0);
  EXPECT_EQ(static_cast<std::uint8_t>(cells[3]) | static_cast<std::uint8_t>(cells[4]) << 8, cell);
  // Its first pixel is (40, 28): colour (40 + 84) mod 16 = 12, then 13.
  EXPECT_EQ(static_cast<std::uint8_t>(cells[5]), 0xCD);
  // Its second row starts at (40, 29): 15, then 0.
  EXPECT_EQ(static_cast<std::uint8_t>(cells[5 + 4]), 0xF0);
  // The first cell's 58 bytes follow the three at the start. The last cell is 1999, or 0x07CF, so
  // it also tests the high byte, which is 0 for cell 165.
  const std::size_t lastAt = 3 + 58;
  EXPECT_EQ(static_cast<std::uint8_t>(cells[lastAt]) | static_cast<std::uint8_t>(cells[lastAt + 1])
                                                           << 8,
            last);
  // Both messages end with the same two pixels, the bottom right corner of the frame.
  EXPECT_EQ(static_cast<std::uint8_t>(cells.back()), whole.back());
}

}  // namespace
}  // namespace pellamorvint
