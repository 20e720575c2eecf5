// Runs the model of prices and quantities (vnmodel.py) over case lines and
// answers its lines in order.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> VnRunModel(const std::vector<std::string>& cases);
