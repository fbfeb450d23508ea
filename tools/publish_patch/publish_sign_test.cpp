// publish_patch --sign: the signature beside the manifest covers its exact
// bytes, follows it through republication, and a key that cannot sign stops
// the publication before anything is written.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <chrono>
#include "trust/utc_timestamp.h"
#include "hash/signature.h"
#include "signing_key.h"
#include "support/process_runner.h"
#include "support/temp_dir.h"
#include "support/test_signing.h"

namespace {

namespace fs = std::filesystem;
using mendly::test::readFile;
using mendly::test::writeFile;

class PublishSignTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir / "client" / "_version._", "1.0");
        writeFile(dir / "client" / "a.txt", "first");
    }

    static fs::path keyFile() { return mendly::test::testSigningKeyFile(); }
    fs::path root() const { return dir / "host"; }
    fs::path manifest() const { return root() / "aurum.manifest"; }
    fs::path signature() const { return root() / "aurum.manifest.sig"; }

    mendly::test::ProcessResult publish(std::vector<std::string> extra) {
        mendly::test::ProcessOptions options;
        options.args = {"--client", (dir / "client").string(), "--server", "aurum", "--root", root().string()};
        options.args.insert(options.args.end(), extra.begin(), extra.end());
        options.timeLimit = std::chrono::seconds(60);
        return mendly::test::runProcess(PUBLISH_PATCH_EXE, options);
    }

    mendly::SignatureCheck check() const {
        const std::array<mendly::PublicKey, 1> keys{publicKey};
        return mendly::checkSignature(readFile(manifest()), readFile(signature()), keys);
    }

    mendly::test::TempDir dir{"publish-sign"};
    const mendly::PublicKey publicKey = mendly::test::testSigningKey().publicKey();
};

TEST_F(PublishSignTest, TheSignatureCoversTheManifestThroughEveryRepublication) {
    const auto first = publish({"--sign", keyFile().string()});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("\nSignature: " + signature().string() + "\n"), std::string::npos) << first.out;
    EXPECT_EQ(readFile(signature()).back(), '\n');
    EXPECT_EQ(check(), mendly::SignatureCheck::Valid);

    // Republished with other contents, for 2 days: the new signature fits the
    // new manifest, which expires then.
    writeFile(dir / "client" / "a.txt", "second");
    ASSERT_EQ(publish({"--force", "--sign", keyFile().string(), "--expires", "2"}).exitCode, 0);
    const auto expires = mendly::parseUtcTimestamp(
        nlohmann::json::parse(readFile(manifest())).at("expires").get<std::string>());
    ASSERT_TRUE(expires);
    const auto ahead = *expires - std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    EXPECT_GT(ahead, std::chrono::hours(47));
    EXPECT_LE(ahead, std::chrono::hours(48));
    EXPECT_NE(readFile(manifest()).find("\"size\": 6"), std::string::npos);
    EXPECT_EQ(check(), mendly::SignatureCheck::Valid);

    // Republished unsigned: no signature of an older manifest stays behind.
    const auto unsignedRun = publish({"--force"});
    ASSERT_EQ(unsignedRun.exitCode, 0) << unsignedRun.err;
    EXPECT_EQ(unsignedRun.out.find("Signature:"), std::string::npos);
    EXPECT_FALSE(fs::exists(signature()));
    for (const char* leftover : {".aurum.manifest.sig.part", ".aurum.manifest.part", ".aurum.staging"})
        EXPECT_FALSE(fs::exists(root() / leftover)) << leftover;
}

TEST_F(PublishSignTest, AKeyThatCannotSignPublishesNothing) {
    writeFile(dir / "junk.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    const auto refused = publish({"--sign", (dir / "junk.pem").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "publish_patch: unusable signing key: " + (dir / "junk.pem").string() +
                               ": not a PEM private key\n");
    EXPECT_FALSE(fs::exists(root()));

    // Nor does it touch a publication that is already there.
    ASSERT_EQ(publish({"--sign", keyFile().string()}).exitCode, 0);
    const std::string before = readFile(manifest());
    writeFile(dir / "client" / "a.txt", "second");
    EXPECT_EQ(publish({"--force", "--sign", (dir / "junk.pem").string()}).exitCode, 1);
    EXPECT_EQ(readFile(manifest()), before);
    EXPECT_EQ(check(), mendly::SignatureCheck::Valid);
}

}  // namespace
