#pragma once

// Fixtures shared by the view model's tests.

#include <app/model/viewmodel.hpp>

#include <base/json/value.hpp>

#include <string_view>

namespace model_test {

// A parsed JSON text; aborts the test binary on a typo in a fixture.
base::json::Value json(std::string_view text);

qvx_api::Session session(
    std::string_view id, std::string_view title, std::string_view directory, double updated);

// A view model with something in every part of the snapshot.
model::ViewModel rich_model();

}
