#include "orvid/contextApi.hpp"
