// Who may write what an install makes.
#include "core/installmode.h"

static bool installForAllUsers = true;

void setInstallForAllUsers(bool allUsers) { installForAllUsers = allUsers; }

bool isInstallForAllUsers() { return installForAllUsers; }

mode_t installMode() { return installForAllUsers ? 0777 : 0755; }

mode_t newFileMode() { return installForAllUsers ? 0666 : 0644; }

mode_t childUmask(mode_t inherited) {
  const bool ownerWriteOnly = (installMode() & 022) == 0;
  return ownerWriteOnly ? (mode_t)(inherited | 022) : inherited;
}
