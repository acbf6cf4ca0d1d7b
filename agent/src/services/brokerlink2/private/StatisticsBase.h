#pragma once

#include "PublishStatistics.h"

namespace arvolt {
namespace mqtt2 {

using IStatistics = IPublishStatistics;
using StatisticsBase = PublishStatistics;

} // namespace mqtt2
} // namespace arvolt
