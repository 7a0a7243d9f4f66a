#include "orvid/compactionApi.hpp"
