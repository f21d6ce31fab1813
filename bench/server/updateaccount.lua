-- updateaccount with session tokens: SESSIONS = "team:token:position,..." from the environment;
-- each request uploads one of those accounts, chosen at random.
local sessions = {}
for item in string.gmatch(os.getenv("SESSIONS") or "", "[^,]+") do
  local team, token = item:match("^(.*):(.*):%d+$")
  table.insert(sessions, {team, token})
end
local stats = "010020030040050060070,010020030040050060070,010020030040050060070,010020030040050060070,010020030040050060070"
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
local function enc(s) return (s:gsub("[^%w]", function(c) return string.format("%%%02X", string.byte(c)) end)) end
request = function()
  local s = sessions[math.random(#sessions)]
  local body = "teamnamePost=" .. enc(s[1]) .. "&playerstatsPost=" .. enc(stats) ..
    "&playerexpPost=" .. enc("150,120,130,110,100") .. "&GemsPost=" .. math.random(0, 500) ..
    "&EnergyPost=87&GoldPost=2350&FansPost=77&teamrankPost=140&playernamesPost=" .. enc("A,B,C,D,E") ..
    "&playerniconsPost=" .. enc("1,2,3,4,5") .. "&tournamentPost=1&tokenPost=" .. s[2]
  return wrk.format(nil, nil, nil, body)
end
response = function(status, headers, body)
  if status ~= 200 then io.stderr:write("updateaccount answered " .. status .. "\n") end
end
