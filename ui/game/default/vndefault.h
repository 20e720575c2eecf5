// The vendor pages' neighbours as the program has them.
#pragma once

void VnServicesInstallDefault();
