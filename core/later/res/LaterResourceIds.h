/* Resource ids of the later-generation framework's dialogs and texts, shared
 * by the resource scripts and the C++ sources.  Each area keeps its ids in a
 * header of its own and includes it here. */
#pragma once
