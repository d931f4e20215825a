#include "devices/DS4Devices.h"

#include <algorithm>
#include <optional>

#include "settings/Log.h"
#include "devices/HidDevices.h"
#include "devices/drivers/DualSenseDevice.h"
#include "devices/drivers/DS3Device.h"
#include "devices/drivers/JoyConDevice.h"
#include "devices/drivers/SwitchProDevice.h"

namespace Brackenfold::InputDevices {

namespace {

struct Registry {
  // The registry lock: guards the four tables and the retired list.
  std::mutex lock;
  // Registered drivers by device path, in registration order; a slot freed by a removal is
  // taken by the next registration.
  std::vector<std::optional<std::pair<std::string, std::shared_ptr<DS4Device>>>> devicesByPath;
  std::map<std::string, std::shared_ptr<DS4Device>> devicesByMac;
  std::set<std::string> registeredMacs;
  std::set<std::string> registeredPaths;
  // Interfaces whose pad can never be used (a driver refused it for good): skipped, and not
  // logged again, until the interface leaves the list.
  std::set<std::string> refusedPaths;
  // Drivers removed by their own input thread; joined and released later by a thread that is
  // not theirs, without the lock held.
  std::vector<std::shared_ptr<DS4Device>> retired;
  DeviceOptions options;
  // What the last pass left for a later one: the device-change generation it was run at
  // (none: it was unknown, or no pass ran since the tables were emptied), and whether a
  // later pass might find what it could not.
  std::optional<uint64_t> walkedGeneration;
  bool walkAgain = true;
};

Registry& R() {
  static Registry registry;
  return registry;
}

std::shared_ptr<DS4Device> FindByPointer(const DS4Device* device) {
  for (const auto& slot : R().devicesByPath)
    if (slot && slot->second.get() == device) return slot->second;
  return nullptr;
}

void EraseMacEntries(const DS4Device* device) {
  auto& r = R();
  for (auto it = r.devicesByMac.begin(); it != r.devicesByMac.end();) {
    if (it->second.get() == device) {
      r.registeredMacs.erase(it->first);
      it = r.devicesByMac.erase(it);
    } else {
      ++it;
    }
  }
}

void Register(const std::string& path, const std::string& key, const std::shared_ptr<DS4Device>& device) {
  auto& r = R();
  auto freeSlot = std::find_if(r.devicesByPath.begin(), r.devicesByPath.end(), [](const auto& s) { return !s; });
  if (freeSlot != r.devicesByPath.end())
    *freeSlot = std::make_pair(path, device);
  else
    r.devicesByPath.emplace_back(std::make_pair(path, device));
  r.registeredPaths.insert(path);
  r.registeredMacs.insert(key);
  r.devicesByMac[key] = device;
}

}  // namespace

std::shared_ptr<DS4Device> InputDeviceFactory::CreateDevice(InputDeviceType deviceType, std::shared_ptr<HidDevice> hidDevice,
                                                            std::string disName, VidPidFeatureSet featureSet) {
  switch (deviceType) {
    case InputDeviceType::DS4:
      return std::make_shared<DS4Device>(std::move(hidDevice), std::move(disName), featureSet);
    case InputDeviceType::DualSense:
      return std::make_shared<DualSenseDevice>(std::move(hidDevice), std::move(disName), featureSet);
    case InputDeviceType::DS3:
      return std::make_shared<DS3Device>(std::move(hidDevice), std::move(disName), featureSet);
    case InputDeviceType::SwitchPro:
      return std::make_shared<SwitchProDevice>(std::move(hidDevice), std::move(disName), featureSet);
    case InputDeviceType::JoyConL:
    case InputDeviceType::JoyConR:
    case InputDeviceType::JoyConGrip:
      return std::make_shared<JoyConDevice>(std::move(hidDevice), std::move(disName), featureSet);
    default:
      return nullptr;  // the drivers of the other families are not part of this build yet
  }
}

bool DS4Devices::CheckForSupportedDevice(const HidDevice&, const VidPidInfo& metaInfo) {
  const int family = static_cast<int>(metaInfo.DeviceType);
  return family >= 0 && family <= 6;
}

void DS4Devices::PrepareDS4DeviceInit(DS4Device&) {}

void DS4Devices::PostDS4DeviceInit(DS4Device& device) {
  const auto type = device.DeviceType();
  if (type != InputDeviceType::JoyConL && type != InputDeviceType::JoyConR) return;
  const auto& opts = R().options.JoyConDeviceOpts;
  if (opts.LinkedMode() != JoyConDeviceOptions::LinkMode::Joined) return;
  device.PerformStateMerge(true);
  if (type == InputDeviceType::JoyConL) {
    device.PrimaryDevice(true);
    device.OutputMapGyro(opts.JoinGyroProv() == JoyConDeviceOptions::JoinedGyroProvider::LeftJoyCon);
  } else {
    device.PrimaryDevice(false);
    device.OutputMapGyro(opts.JoinGyroProv() == JoyConDeviceOptions::JoinedGyroProvider::RightJoyCon);
  }
}

DeviceOptions& DS4Devices::Options() { return R().options; }

bool DS4Devices::findControllersIfChanged(std::optional<uint64_t> generation) {
  {
    std::lock_guard guard(R().lock);
    auto& r = R();
    if (generation && r.walkedGeneration == generation && !r.walkAgain) return false;
    r.walkedGeneration.reset();  // set again once this pass has run
  }
  findControllers();
  std::lock_guard guard(R().lock);
  R().walkedGeneration = generation;
  return true;
}

namespace {
// Set on the thread that runs a discovery pass while it holds the registry's lock: a driver
// whose set-up fails raises Removal on that thread, inside the pass.
thread_local bool tDiscovering = false;
}  // namespace

void DS4Devices::findControllers() {
  ReapRetired();
  std::lock_guard guard(R().lock);
  tDiscovering = true;
  struct Reset {
    ~Reset() { tDiscovering = false; }
  } reset;
  bool walkFailed = false;
  auto devices = HidDevices::EnumerateDS4(SupportedDevices(), &walkFailed);
  // A removal from now on, or a pad left unregistered below, asks for the next pass.
  R().walkAgain = walkFailed;

  struct Pending {
    std::shared_ptr<HidDevice> device;
    const VidPidInfo* row;
    ConnectionType connection;
  };
  std::vector<Pending> pending;
  for (auto& device : devices) {
    const VidPidInfo* row = FindSupportedDevice(device->Attributes().VendorId, device->Attributes().ProductId);
    if (!row || !CheckForSupportedDevice(*device, *row)) continue;
    pending.push_back({device, row, row->CheckConnection(*device)});
  }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const Pending& a, const Pending& b) { return a.connection < b.connection; });

  auto& r = R();
  std::erase_if(r.refusedPaths, [&](const std::string& path) {
    return std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d->DevicePath() == path; });
  });
  for (auto& [device, row, connection] : pending) {
    if (!HasFlag(row->FeatureSet, VidPidFeatureSet::VendorDefinedDevice) && device->Capabilities().UsagePage >= 0xFF00)
      continue;
    if (r.registeredPaths.count(device->DevicePath()) || r.refusedPaths.count(device->DevicePath())) continue;
    device->OpenDevice(false);
    if (!device->IsOpen()) {
      r.walkAgain = true;  // held by another program, or not ready yet
      continue;
    }

    std::string key;
    switch (row->DeviceType) {
      case InputDeviceType::DualSense:
        key = device->ReadSerial(9);
        break;
      case InputDeviceType::DS3:
        key = device->GenerateFakeHwSerial();
        break;
      case InputDeviceType::DS4:
        key = connection == ConnectionType::SONYWA ? device->GenerateFakeHwSerial() : device->ReadSerial(0x12);
        break;
      case InputDeviceType::JoyConGrip:
        // Bounded: a half that is pulled or keeps answering wrongly gives the zero MAC.
        key = JoyConDevice::ReadUSBSerial(*device);
        if (!DS4Device::isValidSerial(key))
          Korvalin::Log::WriteLine("Joy-Con grip {0}: no MAC read; the half is not used for now",
                                   Korvalin::Log::Args{device->DevicePath()});
        break;
      default:
        key = device->ReadSerial(0x12);
        break;
    }
    if (!DS4Device::isValidSerial(key) || r.registeredMacs.count(key)) {
      // A pad registered through another connection is found again when that one leaves;
      // an address that could not be read may be read on a later pass.
      if (!DS4Device::isValidSerial(key)) r.walkAgain = true;
      device->CloseDevice();
      continue;
    }

    auto driver = InputDeviceFactory::CreateDevice(row->DeviceType, device, row->Name, row->FeatureSet);
    if (!driver) {
      device->CloseDevice();
      continue;
    }
    PrepareDS4DeviceInit(*driver);
    driver->PostInit();
    PostDS4DeviceInit(*driver);
    driver->AddRemoval(&DS4Devices::On_Removal);
    driver->SyncChange.Add(&DS4Devices::UpdateSerial);
    if (driver->ExitOutputThread()) {
      if (driver->RefusedForGood())
        r.refusedPaths.insert(device->DevicePath());
      else
        r.walkAgain = true;
      device->CloseDevice();
      continue;
    }
    Register(device->DevicePath(), key, driver);
    driver->StartUpdate();
  }
}

std::vector<std::shared_ptr<DS4Device>> DS4Devices::getDS4Controllers() {
  std::lock_guard guard(R().lock);
  std::vector<std::shared_ptr<DS4Device>> result;
  for (const auto& slot : R().devicesByPath)
    if (slot) result.push_back(slot->second);
  return result;
}

void DS4Devices::stopControllers() {
  std::vector<std::shared_ptr<DS4Device>> devices = getDS4Controllers();
  // Without the lock: a pad's input thread may be waiting for it to report its removal.
  for (auto& device : devices) {
    device->StopUpdate();
    device->HidDevice().CloseDevice();
  }
  {
    std::lock_guard guard(R().lock);
    auto& r = R();
    r.devicesByPath.clear();
    r.registeredPaths.clear();
    r.registeredMacs.clear();
    r.devicesByMac.clear();
    r.walkedGeneration.reset();
    r.walkAgain = true;
  }
  ReapRetired();
}

void DS4Devices::RemoveDevice(DS4Device* device) {
  if (tDiscovering) {
    InnerRemoveDevice(device);  // the pass holds the lock already
    return;
  }
  std::lock_guard guard(R().lock);
  InnerRemoveDevice(device);
}

void DS4Devices::InnerRemoveDevice(DS4Device* device) {
  if (!device) return;
  auto& r = R();
  auto owned = FindByPointer(device);
  if (!owned) return;  // already removed, or emptied by shutdown
  device->HidDevice().CloseDevice();
  for (auto& slot : r.devicesByPath)
    if (slot && slot->second.get() == device) slot.reset();
  r.registeredPaths.erase(device->HidDevice().DevicePath());
  EraseMacEntries(device);
  r.retired.push_back(std::move(owned));
  r.walkAgain = true;  // joined by the next pass, which finds the pad again if it is still there
}

void DS4Devices::On_Removal(DS4Device* sender) { RemoveDevice(sender); }

void DS4Devices::UpdateSerial(DS4Device* sender) {
  std::lock_guard guard(R().lock);
  auto& r = R();
  if (!FindByPointer(sender)) return;
  EraseMacEntries(sender);
  sender->updateSerial();
  const std::string mac = sender->MacAddress();
  if (DS4Device::isValidSerial(mac)) {
    auto existing = r.devicesByMac.find(mac);
    if (existing != r.devicesByMac.end() && existing->second.get() != sender) {
      // The same pad is registered through another connection: this one stays registered by
      // its path only, so each MAC key names one driver.
      Korvalin::Log::WriteLine("Pad {0} is already connected another way; the wireless adapter keeps no MAC key", Korvalin::Log::Args{mac});
    } else {
      r.registeredMacs.insert(mac);
      r.devicesByMac[mac] = FindByPointer(sender);
    }
  }
  if (sender->ShouldRunCalib()) sender->RefreshCalibration();
}

void DS4Devices::ReapRetired() {
  std::vector<std::shared_ptr<DS4Device>> retired;
  {
    std::lock_guard guard(R().lock);
    retired.swap(R().retired);
  }
  for (auto& device : retired) device->StopUpdate();
}

std::set<std::string> DS4Devices::RegisteredMacs() {
  std::lock_guard guard(R().lock);
  return R().registeredMacs;
}

std::set<std::string> DS4Devices::RegisteredPaths() {
  std::lock_guard guard(R().lock);
  return R().registeredPaths;
}

size_t DS4Devices::RetiredCount() {
  std::lock_guard guard(R().lock);
  return R().retired.size();
}

}  // namespace Brackenfold::InputDevices
