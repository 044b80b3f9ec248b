// The one way out of the program from inside a conversion: a formula of the older edition that
// names a function this system does not know. The upgrade's dialogue has shown its message and
// closed both files (the destination as it was) when it throws; the program's start-up catches
// it and ends with the status.
#pragma once

namespace conv::oldsheet {

// Exit status of that end; a normal end is 0.
constexpr int kUnknownFunctionStatus = 2;

struct ProgramStop {
  int status = kUnknownFunctionStatus;
};

}  // namespace conv::oldsheet
