#pragma once
// A death-test style for one test: the style it replaces comes back at the end of the scope, so
// that the tests after it in the same process run their death tests as they would alone.
//
// A "threadsafe" death test runs the whole test again in a child process, fixture included, and
// the child ends inside the death statement without tearing its fixture down. So that the
// folders a fixture makes there do not stay behind, the children of the scope make their
// temporary folders (KIVANO_TEST_TMP) inside a folder of the scope's own, removed at its end
// (a child, which runs the scope again, keeps the folder its parent gave it).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kiv_test {

class DeathTestStyle {
public:
    explicit DeathTestStyle(const char* style) : m_saved(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, style);
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        if (const char* before = std::getenv("KIVANO_TEST_TMP"))
            m_savedTmp = before;
        const std::filesystem::path base = m_savedTmp && !m_savedTmp->empty()
                                               ? std::filesystem::path(*m_savedTmp)
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "kivano-death-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            m_childTmp = pattern;
            setenv("KIVANO_TEST_TMP", pattern.c_str(), 1);
        }
    }
    ~DeathTestStyle() {
        GTEST_FLAG_SET(death_test_style, m_saved);
        if (m_childTmp.empty())
            return;
        if (m_savedTmp)
            setenv("KIVANO_TEST_TMP", m_savedTmp->c_str(), 1);
        else
            unsetenv("KIVANO_TEST_TMP");
        std::error_code ignored;
        std::filesystem::remove_all(m_childTmp, ignored);
    }
    DeathTestStyle(const DeathTestStyle&) = delete;
    DeathTestStyle& operator=(const DeathTestStyle&) = delete;

private:
    std::string m_saved;
    std::optional<std::string> m_savedTmp;
    std::filesystem::path m_childTmp;
};

} // namespace kiv_test
