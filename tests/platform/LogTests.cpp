#include "platform/FileURL.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

using namespace penvarro::platform;

namespace {

struct EnvGuard {
    explicit EnvGuard(const char* name) : name(name) {
        if (const char* v = std::getenv(name)) saved = v;
    }
    ~EnvGuard() {
        if (saved) setenv(name, saved->c_str(), 1); else unsetenv(name);
    }
    const char* name;
    std::optional<std::string> saved;
};

enum class Colour { red = 3 };

} // namespace

TEST(Log, FormatsArgumentsOfManyTypes) {
    LogCapture capture;
    Logger log{"com.penvarro.editor", "MessageHandler"};
    std::optional<int> none;
    log.notice("{} {} {} {} {} {} {} {{x}}", 42, true, 1.5, std::string("s"), std::filesystem::path("/a b"),
               Colour::red, none);
    ASSERT_EQ(capture.lines().size(), 1u);
    auto line = capture.lines()[0];
    EXPECT_EQ(line.message, "42 true 1.5 s /a b 3 nil {x}");
    EXPECT_EQ(line.level, LogLevel::Default);
    EXPECT_EQ(line.subsystem, "com.penvarro.editor");
    EXPECT_EQ(line.category, "MessageHandler");
}

TEST(Log, PrivateArgumentsAreHiddenUnlessEnabled) {
    EnvGuard env("PENVARRO_LOG_PRIVATE");
    Logger log{"com.penvarro.app", "Test"};
    {
        unsetenv("PENVARRO_LOG_PRIVATE");
        LogCapture capture;
        log.error("Open {} as {}", priv(std::string("/home/me/secret.md")), pub("markdown"));
        EXPECT_EQ(capture.lines().at(0).message, "Open <private> as markdown");
        EXPECT_TRUE(capture.contains(LogLevel::Error, "<private>"));
        EXPECT_FALSE(capture.contains("secret"));
    }
    {
        setenv("PENVARRO_LOG_PRIVATE", "1", 1);
        LogCapture capture;
        log.error("Open {}", priv(std::string("/home/me/secret.md")));
        EXPECT_EQ(capture.lines().at(0).message, "Open /home/me/secret.md");
    }
}

TEST(Log, MissingAndExtraArgumentsDoNotCrash) {
    LogCapture capture;
    Logger log{"com.penvarro.app", "Test"};
    log.info("a {} b {}", 1);
    log.info("none", 1, 2);
    auto lines = capture.lines();
    EXPECT_EQ(lines.at(0).message, "a 1 b {}");
    EXPECT_EQ(lines.at(1).message, "none");
}

TEST(Log, CaptureSeesEveryLevelAndThreadAndFiltersByCategory) {
    LogCapture capture;
    Logger a{"com.penvarro.app", "A"};
    Logger b{"com.penvarro.app", "B"};
    a.debug("d");
    a.info("i");
    b.notice("n");
    std::thread([&] { a.error("e"); }).join();
    b.fault("f");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].level, LogLevel::Debug);
    EXPECT_EQ(lines[3].level, LogLevel::Error);
    EXPECT_EQ(lines[4].level, LogLevel::Fault);
    EXPECT_EQ(capture.lines("B").size(), 2u);
    EXPECT_EQ(logLevelName(LogLevel::Default), "default");
    capture.clear();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(Log, FileURLPrintsAsAbsoluteString) {
    LogCapture capture;
    const char* none = nullptr;
    Logger{"com.penvarro.app", "T"}.info("{} {}", FileURL("/a b"), none);
    EXPECT_EQ(capture.lines().at(0).message, "file:///a%20b (null)");
}
