// Remote addresses, the relay's settings in settings.json, and its envelope.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text/text.hpp"
#include "common/relay/envelope.hpp"
#include "common/relay/relay_settings.hpp"
#include "common/relay/remote_address.hpp"
#include "common/veskery/home.hpp"
#include "helpers/temp_home.hpp"
#include "vesk/relay_local/relay_setup.hpp"

namespace fs = std::filesystem;

namespace vesk {
namespace {

TEST(RemoteAddress, SplitsAtTheLastAtAndChecksBothParts) {
  struct Case {
    std::string text;
    bool valid;
    std::string id, machine;
  };
  const Case cases[] = {
      {"bob@box", true, "bob", "box"},
      {"bob-psyche@build-01", true, "bob-psyche", "build-01"},
      {"a@b@box", false, "", ""},     // the id holds '@': not a token
      {"bob@", false, "", ""},        // no machine
      {"@box", false, "", ""},        // no id
      {"..@box", false, "", ""},      // the id predicate refuses it
      {"a/b@box", false, "", ""},     // a separator
      {"a.b@box", false, "", ""},     // '.' splits subject tokens
      {"bob@box.lan", false, "", ""}, // the same in the machine
      {"bob@b*x", false, "", ""},     // a wildcard
      {"bob@b x", false, "", ""},     // white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(is_remote_address(c.text));
    const auto parsed = parse_remote_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << (parsed ? "" : parsed.error().message);
    if (!parsed) continue;
    EXPECT_EQ(parsed->id, c.id);
    EXPECT_EQ(parsed->machine, c.machine);
    EXPECT_EQ(to_text(*parsed), c.text);
  }
  EXPECT_FALSE(is_remote_address("bob"));
}

using RelaySettingsTest = test::TempHome;

TEST_F(RelaySettingsTest, SetupKeepsEveryOtherMemberAndStoresOnlyFilePaths) {
  test::write_file(settings_file(), R"({"sync":{"state":"enabled","remote_url":"git@x:y"},"other":[1,2]})");
  const fs::path password = home() / "pw";
  test::write_file(password, "s3cret\n");
  const auto outcome = relay_setup(RelaySettings{.url = "nats://10.0.0.5:4222",
                                                 .creds_file = std::nullopt,
                                                 .user = "ann",
                                                 .password_file = path_to_text_lossy(password),
                                                 .tls_ca = std::nullopt,
                                                 .machine = "laptop",
                                                 .replicas = 3});
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->auth, "password");
  EXPECT_TRUE(outcome->warning);  // the password would travel without TLS

  const std::string text = test::read_file(settings_file()).value();
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_NE(text.find(R"("remote_url": "git@x:y")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("other": [)"), std::string::npos) << text;
  const auto loaded = load_relay_settings();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ((*loaded)->url, "nats://10.0.0.5:4222");
  EXPECT_EQ((*loaded)->user, "ann");
  EXPECT_EQ((*loaded)->password_file, path_to_text_lossy(fs::absolute(password).lexically_normal()));
  EXPECT_EQ((*loaded)->replicas, 3u);
  EXPECT_EQ(relay_machine(**loaded), "laptop");
#ifndef _WIN32
  EXPECT_EQ(fs::status(settings_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(RelaySettingsTest, WarnsForAServerBeyondThisMachineWithoutTlsUnlessACredsFileIsUsed) {
  const fs::path secret = home() / "secret";
  test::write_file(secret, "pw\n");
  enum class Auth { None, Password, Creds };
  const auto setup = [&secret](std::string url, Auth auth) {
    RelaySettings settings{.url = std::move(url), .creds_file = std::nullopt, .user = std::nullopt,
                           .password_file = std::nullopt, .tls_ca = std::nullopt, .machine = "m",
                           .replicas = std::nullopt};
    if (auth == Auth::Password) {
      settings.user = "ann";
      settings.password_file = secret.string();
    } else if (auth == Auth::Creds) {
      settings.creds_file = secret.string();
    }
    return relay_setup(settings);
  };
  struct Case {
    const char* url;
    Auth auth;
    bool warned, tls;
  };
  const Case cases[] = {
      {"nats://127.0.0.1:4222", Auth::None, false, false},
      {"nats://localhost:4222", Auth::None, false, false},
      {"nats://LOCALHOST.:4222", Auth::Password, false, false},
      {"nats://[::1]:4222,nats://127.0.0.2:1", Auth::None, false, false},
      {"nats://[::ffff:127.0.0.1]:4222", Auth::None, false, false},
      {"nats://127.0.0.1:4222,nats://relay.example:4222", Auth::None, true, false},
      {"nats://127.example.com:4222", Auth::None, true, false},  // a name, whatever it looks like
      {"nats://127.0.0.1.nip.io:4222", Auth::Password, true, false},
      {"nats://10.0.0.5:4222", Auth::Password, true, false},  // the password would travel in the clear
      {"nats://10.0.0.5:4222", Auth::Creds, false, false},
      {"tls://relay.example:4222", Auth::None, false, true},
      {"tls://relay.example:4222", Auth::Password, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto outcome = setup(c.url, c.auth);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(outcome->warning.has_value(), c.warned);
    EXPECT_EQ(outcome->tls, c.tls);
  }
}

TEST_F(RelaySettingsTest, AUrlWithCredentialsIsRefusedWithoutShowingThem) {
  for (const char* url : {"nats://ann:s3cret@10.0.0.5:4222", "http://ann:s3cret@10.0.0.5", "nats://s3cret@10.0.0.5",
                          "nats://127.0.0.1:4222, tls://ann:s3cret@[::1]:4222/x"}) {
    SCOPED_TRACE(url);
    const auto refused = relay_setup(RelaySettings{.url = url, .creds_file = std::nullopt, .user = std::nullopt,
                                                   .password_file = std::nullopt, .tls_ca = std::nullopt,
                                                   .machine = "m", .replicas = std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message.find("s3cret"), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find("***@"), std::string::npos) << refused.error().message;
  }
  EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(RelaySettingsTest, RefusesWhatCannotWorkAndWritesNothing) {
  const fs::path creds = home() / "c.creds";
  test::write_file(creds, "x");
  struct Case {
    const char* why;
    RelaySettings settings;
    ErrorKind kind = ErrorKind::Usage;  // what was given is wrong, unless a file is missing
  };
  const RelaySettings base{.url = "nats://127.0.0.1:4222", .creds_file = std::nullopt, .user = std::nullopt,
                           .password_file = std::nullopt, .tls_ca = std::nullopt, .machine = "m",
                           .replicas = std::nullopt};
  auto with = [&base](auto change) {
    RelaySettings s = base;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"no URL", with([](RelaySettings& s) { s.url = " , "; })},
      {"another scheme", with([](RelaySettings& s) { s.url = "http://127.0.0.1:4222"; })},
      {"a password in the URL", with([](RelaySettings& s) { s.url = "nats://ann:pw@127.0.0.1:4222"; })},
      {"user without password file", with([](RelaySettings& s) { s.user = "ann"; })},
      {"creds and a user", with([&](RelaySettings& s) {
         s.creds_file = creds.string();
         s.user = "ann";
         s.password_file = creds.string();
       })},
      {"a missing creds file", with([&](RelaySettings& s) { s.creds_file = (home() / "none").string(); }),
       ErrorKind::NotFound},
      {"a machine that is not a token", with([](RelaySettings& s) { s.machine = "box.lan"; })},
  };
  for (const Case& c : cases) {
    const auto refused = relay_setup(c.settings);
    ASSERT_FALSE(refused) << c.why;
    EXPECT_EQ(refused.error().kind, c.kind) << c.why << ": " << refused.error().message;
  }
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_FALSE(load_relay_settings().value());  // no file: not set up

  test::write_file(settings_file(), "[1]");  // not an object: left as it is, and no fault of the request
  const auto unreadable = relay_setup(base);
  ASSERT_FALSE(unreadable);
  EXPECT_FALSE(unreadable.error().is_usage()) << unreadable.error().message;
  EXPECT_EQ(test::read_file(settings_file()), "[1]");
  test::write_file(settings_file(), R"({"relay":{"url":5}})");  // there, but broken
  EXPECT_FALSE(load_relay_settings());
}

TEST(RelayEnvelope, RoundTripsAndRefusesWhatItCannotCarry) {
  const Envelope message = message_envelope("0123abcd", "laptop", "alice", "bob", "hi \"there\"\n\xE2\x82\xAC");
  const auto read = parse_envelope(to_json(message));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->kind, EnvelopeKind::Message);
  EXPECT_EQ(read->body, message.body);
  EXPECT_EQ(read->from, "alice");

  const auto receipt = parse_envelope(to_json(receipt_envelope(*read, "box", "no_perch")));
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->about, "0123abcd");
  EXPECT_EQ(receipt->id, "r0123abcd");

  for (const char* bad : {"", "hello", "{}", R"({"kind":"message","id":"x","from_machine":"m","to":"../x","body":""})",
                          R"({"kind":"message","id":"x.y","from_machine":"m","to":"bob","body":""})",
                          R"({"kind":"message","id":"x","from_machine":"m","from":"a\nb","to":"bob","body":""})",
                          R"({"kind":"receipt","id":"x","from_machine":"m","to":"bob","about":"y","status":"lost"})",
                          R"({"kind":"other","id":"x","from_machine":"m","to":"bob"})"}) {
    EXPECT_FALSE(parse_envelope(bad)) << bad;
  }
}

TEST(RelaySubject, NamesTheSenderLastAndIsCheckedAgainstTheEnvelope) {
  EXPECT_EQ(message_subject("box", "bob", "laptop"), "vesk.msg.box.bob.laptop");
  EXPECT_EQ(receipt_subject("laptop", "box"), "vesk.msg.laptop.receipts.from.box");
  EXPECT_EQ(machine_subjects("box"), "vesk.msg.box.>");
  // A perch may be called "receipts": its messages have one token fewer.
  const auto message = parse_subject(message_subject("box", "receipts", "laptop"));
  ASSERT_TRUE(message) << message.error().message;
  EXPECT_EQ(message->kind, EnvelopeKind::Message);
  EXPECT_EQ(message->to, "receipts");
  EXPECT_EQ(message->from_machine, "laptop");
  const auto receipt = parse_subject(receipt_subject("laptop", "box"));
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->kind, EnvelopeKind::Receipt);
  EXPECT_EQ(receipt->from_machine, "box");
  // An older relay's subjects name no sender (its receipts, vesk.msg.<m>.receipts.all,
  // read as a message, and no receipt envelope matches them: see below).
  for (const char* bad : {"vesk.msg.box.bob", "vesk.msg.box", "vesk.msg.box.a.b.c.d",
                          "other.box.bob.laptop", "vesk.msg.box..laptop"}) {
    EXPECT_FALSE(parse_subject(bad)) << bad;
  }

  const Envelope hello = message_envelope("c0ffee", "laptop", "alice", "bob", "hi");
  const Envelope answer = receipt_envelope(hello, "box", "no_perch");
  struct Case {
    const Envelope* envelope;
    std::string subject;
    bool accepted;
  };
  const Case cases[] = {
      {&hello, "vesk.msg.box.bob.laptop", true},
      {&hello, "vesk.msg.box.bob.payroll", false},        // the envelope claims another sender
      {&hello, "vesk.msg.box.carol.laptop", false},       // another receiver
      {&hello, "vesk.msg.elsewhere.bob.laptop", false},   // addressed to another machine
      {&hello, "vesk.msg.box.receipts.from.laptop", false},
      {&answer, "vesk.msg.box.receipts.from.box", true},
      {&answer, "vesk.msg.box.receipts.from.laptop", false},
      {&answer, "vesk.msg.box.bob.box", false},
      {&answer, "vesk.msg.box.receipts.all", false},  // an older relay's receipt
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    EXPECT_EQ(check_envelope_subject(*c.envelope, c.subject, "box").has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace vesk
