#include "EngineReasons.h"

bool SaysTableBusy(std::string_view reason) {
  // "/x/t.vek is being changed by another program (waited 5 seconds for it
  // to finish)": the one reason the engine gives after its wait.
  return reason.find(" is being changed by another program (waited ") != std::string_view::npos;
}
