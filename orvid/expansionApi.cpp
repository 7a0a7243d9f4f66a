#include "orvid/expansionApi.hpp"
