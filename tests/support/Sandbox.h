#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Dravik::Test {

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

// A fresh temporary working folder, made current for the test and removed after it.
class Sandbox : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path root;

private:
    std::filesystem::path previousFolder;
};

} // namespace Dravik::Test
