// signing_key's command line in process; its commands as a program, checked
// both ways against the openssl command line: what it signs openssl accepts,
// and what openssl signs it accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hash/base64.h"
#include "hash/signature.h"
#include "signing_key_command_line.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using mendly::signing::SigningAction;
using mendly::signing::SigningCommand;
using mendly::test::readFile;
using mendly::test::writeFile;

const std::string kSomeKey = "NdsySCPy0CwuZjs6ACQLfxNm68BrsP/CzSX0yBceaps=";

bool parse(std::vector<const char*> args, SigningCommand& command, std::string& error) {
    args.insert(args.begin(), "signing_key");
    return mendly::signing::parseSigningCommand(static_cast<int>(args.size()), args.data(), command, error);
}

TEST(SigningCommandLineTest, FillsTheCommandWithItsDefaults) {
    struct Case {
        std::vector<const char*> args;
        SigningCommand expected;
    };
    const Case cases[] = {
        {{"keygen", "--out", "k.pem"}, {.action = SigningAction::Keygen, .outFile = "k.pem"}},
        {{"sign", "--file", "d", "--key", "k.pem"},
         {.action = SigningAction::Sign, .keyFile = "k.pem", .outFile = "d.sig", .document = "d"}},
        {{"verify", "--sig", "s", "--file", "d", "--public", kSomeKey.c_str()},
         {.action = SigningAction::Verify, .document = "d", .signatureFile = "s", .publicKey = kSomeKey}},
        {{"sign", "--bogus", "--help"}, {.action = SigningAction::Help}},
    };
    for (const Case& c : cases) {
        SigningCommand command;
        std::string error;
        ASSERT_TRUE(parse(c.args, command, error)) << c.args[0] << ": " << error;
        EXPECT_EQ(command.action, c.expected.action) << c.args[0];
        EXPECT_EQ(command.keyFile, c.expected.keyFile) << c.args[0];
        EXPECT_EQ(command.outFile, c.expected.outFile) << c.args[0];
        EXPECT_EQ(command.document, c.expected.document) << c.args[0];
        EXPECT_EQ(command.signatureFile, c.expected.signatureFile) << c.args[0];
        EXPECT_EQ(command.publicKey, c.expected.publicKey) << c.args[0];
    }
}

TEST(SigningCommandLineTest, RefusesWhatCannotBeCarriedOutWithAReason) {
    const std::pair<std::vector<const char*>, std::string> cases[] = {
        {{}, "no command given"},
        {{"make"}, "unknown command: make"},
        {{"keygen"}, "keygen needs --out"},
        {{"sign", "--key", "k.pem"}, "sign needs --file"},
        {{"sign", "--key", "k.pem", "--file", "d", "--sig", "s"}, "sign does not take --sig"},
        {{"public", "--key", "a", "--key", "b"}, "--key is given twice"},
        {{"keygen", "--out"}, "--out needs a value"},
        {{"keygen", "--out", ""}, "--out needs a value"},
        {{"verify", "--public", "c2hvcnQ=", "--file", "d"},
         "--public is not a public key text (base64 of 32 bytes): c2hvcnQ="},
    };
    for (const auto& [args, expected] : cases) {
        SigningCommand command;
        std::string error;
        EXPECT_FALSE(parse(args, command, error)) << expected;
        EXPECT_EQ(error, expected);
    }
}

class SigningKeyProgramTest : public ::testing::Test {
protected:
    static mendly::test::ProcessResult run(const fs::path& program, std::vector<std::string> args) {
        mendly::test::ProcessOptions options;
        options.args = std::move(args);
        options.timeLimit = std::chrono::seconds(30);
        return mendly::test::runProcess(program, options);
    }
    static mendly::test::ProcessResult tool(std::vector<std::string> args) {
        return run(SIGNING_KEY_EXE, std::move(args));
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // A new key at `name`; its public key text.
    std::string keygen(const char* name) {
        const auto made = tool({"keygen", "--out", path(name)});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return made.out.substr(0, made.out.find('\n'));
    }

    mendly::test::TempDir dir{"signing-key"};
};

TEST_F(SigningKeyProgramTest, KeygenWritesAnOwnerOnlyKeyAndNeverReplacesOne) {
    const auto made = tool({"keygen", "--out", path("k.pem")});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string text = made.out.substr(0, made.out.size() - 1);
    EXPECT_EQ(made.out, text + "\n");
    EXPECT_TRUE(mendly::parsePublicKeyText(text)) << made.out;
    EXPECT_EQ(fs::status(path("k.pem")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string pem = readFile(path("k.pem"));
    EXPECT_EQ(pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u) << pem;

    EXPECT_EQ(tool({"public", "--key", path("k.pem")}).out, made.out);
    EXPECT_NE(keygen("other.pem"), text);

    const auto again = tool({"keygen", "--out", path("k.pem")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "signing_key: " + path("k.pem") + " already exists; not replacing it\n");
    EXPECT_EQ(readFile(path("k.pem")), pem);
}

TEST_F(SigningKeyProgramTest, VerifyRefusalsNameTheirCause) {
    const std::string key = keygen("k.pem");
    const std::string other = keygen("other.pem");
    writeFile(path("doc"), "document");
    const auto signedIt = tool({"sign", "--key", path("other.pem"), "--file", path("doc"), "--out", path("other.sig")});
    ASSERT_EQ(signedIt.exitCode, 0) << signedIt.err;
    writeFile(path("garbled.sig"), "not a signature\n");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const Case cases[] = {
        {{"--file", path("doc"), "--public", key}, 1, "signing_key: there is no signature file " + path("doc.sig")},
        {{"--file", path("doc"), "--public", key, "--sig", path("garbled.sig")}, 1,
         "signing_key: " + path("garbled.sig") + " is not a signature file (base64 of a 64-byte signature)"},
        {{"--file", path("doc"), "--public", key, "--sig", path("other.sig")}, 1,
         "signing_key: " + path("doc") + ": signature does not match"},
        {{"--file", path("gone"), "--public", key}, 1, "signing_key: there is no document " + path("gone")},
        {{"--file", path("doc"), "--public", "@@@@"}, 2,
         "signing_key: --public is not a public key text (base64 of 32 bytes): @@@@"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"verify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = tool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.err;
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.err);
    }
    const auto good = tool({"verify", "--file", path("doc"), "--public", other, "--sig", path("other.sig")});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, path("doc") + ": signature is valid\n");
    EXPECT_EQ(tool({}).exitCode, 2);
    EXPECT_EQ(tool({"--help"}).exitCode, 0);
}

class OpensslAgreementTest : public SigningKeyProgramTest {
protected:
    void SetUp() override {
        if (std::string(OPENSSL_PROGRAM).empty()) GTEST_SKIP() << "no openssl program";
    }
    static mendly::test::ProcessResult openssl(std::vector<std::string> args) {
        return run(OPENSSL_PROGRAM, std::move(args));
    }
    // The document with its middle byte changed.
    void writeAltered(const std::string& from, const std::string& to) {
        std::string bytes = readFile(from);
        bytes[bytes.size() / 2] ^= 0x01;
        writeFile(to, bytes);
    }
    static constexpr std::string_view kDocument{"{\r\n  \"files\": []\n}\0\xff tail", 26};
};

TEST_F(OpensslAgreementTest, ASignatureMadeHereVerifiesWithOpenssl) {
    keygen("k.pem");
    writeFile(path("doc"), kDocument);
    const auto signedIt = tool({"sign", "--key", path("k.pem"), "--file", path("doc")});
    ASSERT_EQ(signedIt.exitCode, 0) << signedIt.err;
    const auto signature = mendly::parseSignatureText(readFile(path("doc.sig")));
    ASSERT_TRUE(signature);
    writeFile(path("raw.sig"), std::string_view(reinterpret_cast<const char*>(signature->data()), signature->size()));
    ASSERT_EQ(openssl({"pkey", "-in", path("k.pem"), "-pubout", "-out", path("pub.pem")}).exitCode, 0);

    auto verify = [&](const std::string& document) {
        return openssl({"pkeyutl", "-verify", "-pubin", "-inkey", path("pub.pem"), "-rawin", "-in", document,
                        "-sigfile", path("raw.sig")});
    };
    const auto accepted = verify(path("doc"));
    EXPECT_EQ(accepted.exitCode, 0) << accepted.out << accepted.err;
    writeAltered(path("doc"), path("altered"));
    EXPECT_NE(verify(path("altered")).exitCode, 0);
}

TEST_F(OpensslAgreementTest, ASignatureMadeByOpensslVerifiesHere) {
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "ed25519", "-out", path("k.pem")}).exitCode, 0);
    ASSERT_EQ(openssl({"pkey", "-in", path("k.pem"), "-pubout", "-outform", "DER", "-out", path("pub.der")}).exitCode,
              0);
    const std::string der = readFile(path("pub.der"));
    ASSERT_EQ(der.size(), 44u);  // the algorithm's fixed prefix, then the raw key
    const std::string key = mendly::base64Encode(der.substr(12));
    EXPECT_EQ(tool({"public", "--key", path("k.pem")}).out, key + "\n");

    writeFile(path("doc"), kDocument);
    ASSERT_EQ(openssl({"pkeyutl", "-sign", "-inkey", path("k.pem"), "-rawin", "-in", path("doc"), "-out",
                       path("raw.sig")}).exitCode, 0);
    writeFile(path("doc.sig"), mendly::base64Encode(readFile(path("raw.sig"))) + "\n");
    writeAltered(path("doc"), path("altered"));

    const auto signature = mendly::parseSignatureText(readFile(path("doc.sig")));
    const auto publicKey = mendly::parsePublicKeyText(key);
    ASSERT_TRUE(signature && publicKey);
    const auto accepted = tool({"verify", "--public", key, "--file", path("doc")});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_TRUE(mendly::verifySignature(readFile(path("doc")), *signature, *publicKey));

    const auto refused = tool({"verify", "--public", key, "--file", path("altered"), "--sig", path("doc.sig")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "signing_key: " + path("altered") + ": signature does not match\n");
    EXPECT_FALSE(mendly::verifySignature(readFile(path("altered")), *signature, *publicKey));
}

TEST_F(OpensslAgreementTest, KeysThatCannotSignAreRefusedAndNothingIsWritten) {
    writeFile(path("doc"), "document");
    writeFile(path("junk.pem"), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "x25519", "-out", path("x.pem")}).exitCode, 0);
    ASSERT_EQ(openssl({"genpkey", "-algorithm", "ed25519", "-aes-256-cbc", "-pass", "pass:secret", "-out",
                       path("locked.pem")}).exitCode, 0);
    const std::pair<std::string, std::string> cases[] = {
        {path("junk.pem"), path("junk.pem") + ": not a PEM private key"},
        {path("gone.pem"), "cannot read " + path("gone.pem")},
        {path("x.pem"), path("x.pem") + ": not an Ed25519 key"},
        {path("locked.pem"), path("locked.pem") + ": the key is protected by a passphrase, which is not supported"},
    };
    for (const auto& [key, reason] : cases) {
        const auto result = tool({"sign", "--key", key, "--file", path("doc")});
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, "signing_key: " + reason + "\n");
        EXPECT_FALSE(fs::exists(path("doc.sig")));
    }
}

}  // namespace
