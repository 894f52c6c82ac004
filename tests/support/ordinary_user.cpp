/*
 * Lowers a root process to nobody for the object's life, saving its supplementary groups so that
 * the destructor can give back root, group 0 and those groups; without root it does nothing.
 */
#include "support/ordinary_user.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace pelmo::test {

OrdinaryUser::OrdinaryUser() {
    if (geteuid() != 0) return;
    groups_.resize(static_cast<std::size_t>(getgroups(0, nullptr)));
    if (getgroups(static_cast<int>(groups_.size()), groups_.data()) < 0 ||
        setgroups(0, nullptr) != 0 || setegid(NOBODY) != 0) {
        available_ = false;
        return;
    }
    switched_ = seteuid(NOBODY) == 0;
    available_ = switched_;
}

OrdinaryUser::~OrdinaryUser() {
    if (geteuid() != 0 && !switched_) return;
    if (seteuid(0) != 0 || setegid(0) != 0 || setgroups(groups_.size(), groups_.data()) != 0) {
        ADD_FAILURE() << "cannot become root again";
    }
}

}  // namespace pelmo::test
