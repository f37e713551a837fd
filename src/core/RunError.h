// The one carrier of a failure: every failing operation of any phase throws a RunError with
// its error number, and only the run's top level catches it to take the error path.
#pragma once

#include <exception>
#include <string>

namespace vestra::core {

// Error numbers the program raises itself (host failures map through HostErrors.h).
namespace error {
inline constexpr int kIllegalCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kOutOfPaper = 27;
inline constexpr int kInternal = 51;
inline constexpr int kFileNotFound = 53;
inline constexpr int kDeviceIo = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kNotReady = 71;
inline constexpr int kMediaFault = 72;
inline constexpr int kCrossDevice = 74;
inline constexpr int kAccess = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

// What an error number stands for, as the diagnostics name it ("path/file access error").
const char* errorMeaning(int number);

class RunError : public std::exception {
 public:
  // `place` names the failing operation and its file ("open VESTRA.ERR"); `reason` is the
  // host's own words for the failure ("Permission denied"), empty where there are none.
  RunError(int number, std::string place, std::string reason = {})
      : number_(number), place_(std::move(place)), reason_(std::move(reason)) {}

  int number() const { return number_; }
  const std::string& place() const { return place_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return place_.c_str(); }

  // The same failure at a place named by the caller, which knows the file.
  RunError at(std::string place) const { return RunError(number_, std::move(place), reason_); }

 private:
  int number_;
  std::string place_;
  std::string reason_;
};

}  // namespace vestra::core
