#include "orvid/api.hpp"
