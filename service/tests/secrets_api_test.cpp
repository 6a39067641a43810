#include <gtest/gtest.h>

#include "calls.hpp"
#include "secrets_api.hpp"

namespace tb::service {
namespace {

}  // namespace
}  // namespace tb::service
