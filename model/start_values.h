#pragma once
// The settings a run starts with: COM1, the delay of 100 and one word in the chain. The main
// cycle's start-up gives them to the state after the static frame is drawn; the state's own
// defaults are taken from here, so that a state made anywhere else starts as a run does.

namespace pellamorvint {

struct StartValues {
  int comPort = 1;          // 1-4, as the state counts it
  float cpuDelay = 100.0f;  // 1-9999
  int highestWord = 0;      // 0-15
};

}  // namespace pellamorvint
