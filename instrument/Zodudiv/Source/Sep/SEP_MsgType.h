/*
 * Numbers the three frame kinds that preambles carry between coders.
 */
#pragma once

namespace SEP {

enum eMsgType : int { MSG_TYPE_COMMAND = 1, MSG_TYPE_EVENT = 2, MSG_TYPE_REPLY = 3 };

} // namespace SEP
