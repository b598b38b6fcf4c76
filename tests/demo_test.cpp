// The engine double's demo, the one `scripts/run` falls back on, through the
// application's own client: a prompt gets a streamed reply with one tool call, "edit"
// asks a permission first and "question" a question, each answered as the app answers.

#include <api/client.hpp>

#include <tests/support/engine_double.hpp>
#include <tests/support/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(EngineDoubleDemo, AnswersAPromptWithAPermissionAndAQuestion)
{
    auto engine = test_support::EngineDouble::demo();
    ASSERT_TRUE(engine.running());
    qvx_api::Client client(engine.base_url(), engine.token());
    // The demo writes the edit it reports into the project folder: a folder of the test's own.
    test_support::TempDir folder;
    auto project = client.with_directory(folder.path().string());

    std::mutex mutex;
    std::vector<std::string> types;
    // The events the SDK could not read: the double sends none.
    std::vector<std::string> unread;
    std::string streamed;
    std::thread reader([&] {
        (void)client.global_events([&](qvx_api::Event event) {
            std::lock_guard lock(mutex);
            auto type = std::string(velquin::types::type_name(event));
            types.push_back(type);
            if (std::holds_alternative<base::json::Unknown>(event))
                unread.push_back(type);
            if (auto const* e = std::get_if<velquin::types::EventMessagePartUpdated>(&event);
                e && velquin::types::type_name(e->properties.part) == "text")
                streamed += e->properties.delta.value_or("");
            return type != "session.idle";
        });
    });
    // The stream is open once "server.connected" came.
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard lock(mutex);
        if (!types.empty())
            break;
    }

    auto session = project.create_session(std::string("Demo"));
    ASSERT_TRUE(session.has_value()) << session.error().text();
    ASSERT_TRUE(project
                    .prompt_with_extras(session->id, "please edit a file, then ask a question", {},
                        std::nullopt, std::nullopt, {})
                    .has_value());

    auto wait_for = [&](auto list) {
        for (int i = 0; i < 500; ++i) {
            auto got = list();
            if (got && !got->empty())
                return std::move(*got);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return decltype(list().value()) {};
    };
    auto permissions = wait_for([&] { return client.list_permissions(); });
    ASSERT_EQ(permissions.size(), 1u);
    EXPECT_EQ(permissions[0].permission, "edit");
    ASSERT_TRUE(client.reply_permission(permissions[0].id, qvx_api::PermissionReply::once, std::nullopt));
    auto questions = wait_for([&] { return client.list_questions(); });
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_FALSE(questions[0].questions.empty());
    ASSERT_TRUE(client.reply_question(questions[0].id, { { "The code" } }));
    reader.join();

    std::lock_guard lock(mutex);
    auto count = [&](std::string_view type) { return std::count(types.begin(), types.end(), type); };
    EXPECT_EQ(unread, std::vector<std::string> {});
    EXPECT_EQ(count("permission.asked"), 1);
    EXPECT_EQ(count("permission.replied"), 1);
    EXPECT_EQ(count("question.asked"), 1);
    EXPECT_EQ(count("session.idle"), 1);
    EXPECT_GE(count("message.part.updated"), 8);
    EXPECT_TRUE(streamed.starts_with("## Done")) << streamed;
    EXPECT_NE(streamed.find("You chose **The code**."), std::string::npos) << streamed;
    // The edit allowed is made, and the session's changes name it.
    EXPECT_EQ(test_support::read_file(folder.path() / "NOTES.md"), "# Notes\n");
    auto changed = project.session_diff(session->id);
    ASSERT_TRUE(changed) << changed.error().text();
    ASSERT_EQ(changed->size(), 1u);
    EXPECT_EQ((*changed)[0].file, (folder.path() / "NOTES.md").string());
    EXPECT_EQ((*changed)[0].after, "# Notes\n");
    engine.server().server.stop_now(std::chrono::seconds(3));
}

}
