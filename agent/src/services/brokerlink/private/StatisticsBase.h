#pragma once

#include "PublishStatistics.h"

namespace mqtt {

using IStatistics = arvolt::IPublishStatistics;
using StatisticsBase = arvolt::PublishStatistics;

} // namespace mqtt
