/*
 * Reads the CAMERA section of the ini and installs the program's video backends for as long as a
 * TCameraSetup lives. The Video4Linux2 backend is always installed; a simulated backend is added
 * after it only when SIMULATED lists at least one name. Each simulated device gets the clamped
 * NOISE value and the plate scene from ProgramScene.
 */
#include "capture/camera_setup.h"

#include <algorithm>

#include "platform/ini/profile.h"
#include "platform/video/v4l2_backend.h"

namespace capture {

std::vector<std::string> SimulatedCameraNames(const std::string& iniPath) {
  const std::string value = platform::GetPrivateProfileString("CAMERA", "SIMULATED", "", 255, iniPath);
  std::vector<std::string> names;
  size_t start = 0;
  // The `<=` lets a last piece with no ';' after it be read. "A; ;B" gives "A" and "B", because
  // blank pieces are skipped. An empty value gives no names. A repeated name stays in the list
  // twice.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    std::string name = value.substr(start, end - start);
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    if (first != std::string::npos) names.push_back(name.substr(first, last - first + 1));
    start = end + 1;
  }
  return names;
}

int SimulatedCameraNoise(const std::string& iniPath) {
  // Out-of-range values are pinned to the limits: 100 gives 64 and -3 gives 0.
  return std::clamp(platform::GetPrivateProfileInt("CAMERA", "NOISE", 0, iniPath), 0, 64);
}

platform::video::SimulatedScene ProgramScene() {
  platform::video::SimulatedScene scene;
  scene.screenPeriod = 240;
  scene.screenAngle = 15;
  scene.dotArea = 0.25;
  return scene;
}

TCameraSetup::TCameraSetup(const std::string& iniPath) {
  std::vector<std::shared_ptr<platform::video::VideoBackend>> backends = {platform::video::CreateV4l2Backend()};
  const std::vector<std::string> names = SimulatedCameraNames(iniPath);
  if (!names.empty()) {
    simulated_ = std::make_shared<platform::video::SimulatedCameraBackend>();
    for (const std::string& name : names) {
      platform::video::SimulatedCameraConfig config;
      config.name = name;
      config.noise = SimulatedCameraNoise(iniPath);
      config.scene = ProgramScene();
      simulated_->AddDevice(config);
    }
    backends.push_back(simulated_);
  }
  scoped_ = std::make_unique<platform::video::ScopedVideoBackends>(std::move(backends));
}

TCameraSetup::~TCameraSetup() = default;

std::vector<std::shared_ptr<platform::video::SimulatedCamera>> TCameraSetup::SimulatedDevices() const {
  // Without simulated names simulated_ stays null, so this returns an empty list.
  return simulated_ ? simulated_->Devices() : std::vector<std::shared_ptr<platform::video::SimulatedCamera>>{};
}

}  // namespace capture
