// A fresh directory as the current one for the life of the object: the
// programs keep their data files in the current directory.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bbtest {

class ScratchDir {
public:
    explicit ScratchDir(const char* prefix = "bbtest") {
        std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
        dir_ = ::mkdtemp(tmpl.data());
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    ~ScratchDir() {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
    std::filesystem::path old_;
};

}  // namespace bbtest
