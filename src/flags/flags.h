#ifndef VNTL_FLAGS_FLAGS_H_
#define VNTL_FLAGS_FLAGS_H_

#include <map>
#include <string>
#include <vector>

#include "common/error.h"

namespace vntl::flags {

// FlagSet reads single-dash command-line flags: "-name", "--name",
// "-name=value", "-name value" (a boolean flag never takes the next
// argument), "--" ends the flags, and the first argument that is not a flag
// ends them too. Unknown names other than -h/-help are errors.
class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void String(const std::string& name, std::string* value, const std::string& usage);
  void Bool(const std::string& name, bool* value, const std::string& usage);
  // Keeps a defined flag out of Defaults: it is still accepted, for a flag
  // that does nothing where this program runs.
  void Hide(const std::string& name);

  enum class Outcome { kOk, kHelp, kError };
  // Parse sets the flags given in args (the program name excluded). kHelp
  // for -h or -help; kError with the problem in error().
  Outcome Parse(const std::vector<std::string>& args);
  const std::string& error() const { return error_; }
  // Arguments left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }

  // "Usage of PROGRAM:" followed by Defaults().
  std::string Usage() const;
  // Each flag, its type and its help text, in name order, one or two lines
  // a flag; for programs that write their own first usage line.
  std::string Defaults() const;

 private:
  struct Flag {
    std::string* text = nullptr;
    bool* boolean = nullptr;
    std::string usage;
    bool hidden = false;
  };
  // Parses one argument at args[*i]; false when flags end or fail.
  bool ParseOne(const std::vector<std::string>& args, size_t* i, Outcome* outcome);

  std::string program_;
  std::map<std::string, Flag> flags_;
  std::vector<std::string> rest_;
  std::string error_;
};

}  // namespace vntl::flags

#endif  // VNTL_FLAGS_FLAGS_H_
