// The quest log's neighbours as the program has them.
#pragma once

struct GmQuestServices;

const GmQuestServices& GmQuestServicesDefault();
void GmQuestServicesInstallDefault();
