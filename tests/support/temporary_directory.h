// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace orvek::testing {

class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string& prefix) {
        // A random name that nobody else holds: create_directory fails on one
        // that exists, so a clash only costs another try.
        std::random_device entropy;
        std::mt19937_64 random(entropy());
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path candidate = base / (prefix + "-" + std::to_string(random() % 1000000007u));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error) && !error) {
                std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace, error);
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no temporary directory under " + base.string());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        // A test may have taken write access away; it must not keep the directory alive.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace orvek::testing
