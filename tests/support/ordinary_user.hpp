// Tests of permissions run as root in CI, where every file may be read and written. While an
// OrdinaryUser lives, such a test runs as the user nobody, so that permissions bind it as they
// bind the editor's users; run by an ordinary user, it changes nothing.
#pragma once

#include <sys/types.h>

#include <vector>

namespace pelmo::test {

inline constexpr uid_t NOBODY = 65534;

class OrdinaryUser {
public:
    OrdinaryUser();
    ~OrdinaryUser();
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    /// False when root could not become nobody: the test cannot run here.
    bool available() const { return available_; }

private:
    std::vector<gid_t> groups_;
    bool switched_ = false;
    bool available_ = true;
};

}  // namespace pelmo::test
