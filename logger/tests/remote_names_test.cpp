/*
 * Checks the rules for text that goes into an FTP session: a server text becomes a host and port,
 * a destination directory becomes a from-root flag and a list of folders, and credentials and
 * single names are accepted or refused. The functions take text and return a value, so tables of
 * cases cover them without a connection. Refusal is an empty optional or false.
 */
#include "ftp/remote_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quelt::logger;

namespace {

TEST(FtpServerText, HostWithOptionalPort) {
    struct Case {
        const char* text;
        std::optional<FtpEndpoint> expected;
    };
    // Without a port the result is 21. Ports run from 1 to 65535, so 0 and 65536 are refused.
    // Brackets stay part of the host, and the colons inside them do not start a port.
    const Case cases[] = {
        {"ftp.example.org", FtpEndpoint{"ftp.example.org", 21}},
        {"127.0.0.1:2121", FtpEndpoint{"127.0.0.1", 2121}},
        {"my_host-1:65535", FtpEndpoint{"my_host-1", 65535}},
        {"[::1]", FtpEndpoint{"[::1]", 21}},
        {"[::1]:990", FtpEndpoint{"[::1]", 990}},
        {"", std::nullopt},
        {":21", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:21x", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:21:22", std::nullopt},
        {"user@host", std::nullopt},
        {"host/path", std::nullopt},
        {"host?x", std::nullopt},
        {"ho st", std::nullopt},
        {"host\r\n", std::nullopt},
        {"[::1", std::nullopt},
        {"[]", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[fe80::1%eth0]", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseFtpServer(c.text), c.expected) << c.text;
}

TEST(FtpServerText, CredentialsMayNotEndTheCommandEarly) {
    EXPECT_TRUE(isSafeCredential(""));
    EXPECT_TRUE(isSafeCredential("p@ss word:/%"));
    // FTP commands end at a line break, so what follows it would be taken as a command of its own.
    EXPECT_FALSE(isSafeCredential("a\r\nDELE x"));
    EXPECT_FALSE(isSafeCredential("a\n"));
    // The length is passed because the literal contains a NUL; without it the string would end at
    // "a" and be accepted.
    EXPECT_FALSE(isSafeCredential(std::string("a\0b", 3)));
}

TEST(FtpRemoteNames, DestinationDirectoryIsEnteredAsWrittenWithoutLeavingIt) {
    using Folders = std::vector<std::string>;
    struct Case {
        std::string text;
        std::optional<DestinationDirectory> expected;
    };
    // Both slashes separate folders, while "." and one trailing slash drop out. A folder named
    // ".." is refused even where the path would stay inside, as in "a/../b", but "a..b" is an
    // ordinary name. The root alone is valid with no folders; a relative text must name at least
    // one. The limit of 255 counts the whole text: a slash and 254 letters pass, a slash and 255
    // do not.
    const Case cases[] = {
        {"data", DestinationDirectory{false, Folders{"data"}}},
        {"pub/in coming", DestinationDirectory{false, Folders{"pub", "in coming"}}},
        {"pub\\logs", DestinationDirectory{false, Folders{"pub", "logs"}}},
        {"./data/", DestinationDirectory{false, Folders{"data"}}},
        {"a..b", DestinationDirectory{false, Folders{"a..b"}}},
        // From the server's root.
        {"/data/csv", DestinationDirectory{true, Folders{"data", "csv"}}},
        {"/data/csv/", DestinationDirectory{true, Folders{"data", "csv"}}},
        {"\\data\\csv", DestinationDirectory{true, Folders{"data", "csv"}}},
        {"/", DestinationDirectory{true, Folders{}}},
        {"/./data", DestinationDirectory{true, Folders{"data"}}},
        {"/" + std::string(254, 'a'), DestinationDirectory{true, Folders{std::string(254, 'a')}}},
        // Refused.
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"data/..", std::nullopt},
        {"a/../b", std::nullopt},
        {"a\\..\\..", std::nullopt},
        {"/..", std::nullopt},
        {"/data/../..", std::nullopt},
        {"\\..\\data", std::nullopt},
        {"a//b", std::nullopt},
        {"//data", std::nullopt},
        {"/data//csv", std::nullopt},
        {"data\r\nDELE x", std::nullopt},
        {"/data\r\nDELE x", std::nullopt},
        {"data\x7f", std::nullopt},
        {std::string("/data\0x", 7), std::nullopt},
        {std::string(256, 'a'), std::nullopt},
        {"/" + std::string(255, 'a'), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = splitDestinationDirectory(c.text);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        // Both sides must hold a value before they are dereferenced; a mismatch has already been
        // reported above.
        if (got && c.expected) {
            EXPECT_EQ(got->fromRoot, c.expected->fromRoot) << c.text;
            EXPECT_EQ(got->folders, c.expected->folders) << c.text;
        }
    }
}

TEST(FtpRemoteNames, FolderAndFileNamesAreSingleNames) {
    for (const char* good : {"csv12", "csv", "2026_12_17", "card0 project.csv", "a..b", "データ.csv"})
        EXPECT_TRUE(isSafeRemoteName(good)) << good;
    for (const char* bad : {"", ".", "..", "csv../x", "a/b", "a\\b", "a\rb", "a\nb", "a\tb"})
        EXPECT_FALSE(isSafeRemoteName(bad)) << bad;
    // The limit for a single name is 255 bytes, inclusive.
    EXPECT_TRUE(isSafeRemoteName(std::string(255, 'a')));
    EXPECT_FALSE(isSafeRemoteName(std::string(256, 'a')));
}

TEST(FtpRemoteNames, RemoteFolderIsCsvAndTheSubdirectory) {
    EXPECT_EQ(remoteFolderName("12"), "csv12");
    EXPECT_EQ(remoteFolderName(""), "csv");
    // The prefix does not make a subdirectory acceptable: "../x" gives "csv../x", which still
    // holds a separator. The check therefore belongs on the finished name.
    EXPECT_FALSE(isSafeRemoteName(remoteFolderName("../x")));
}

}  // namespace
